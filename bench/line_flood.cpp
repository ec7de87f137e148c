// A listener that talks a lot: writes BYTES bytes (200 MB by default) to standard output in
// lines of LINE bytes (100 by default, the line feed included), then ends.
//   bench_line_flood [BYTES [LINE]]

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::size_t argument(int argc, char** argv, int index, std::size_t fallback) {
  if (argc <= index) return fallback;
  const unsigned long long value = std::strtoull(argv[index], nullptr, 10);
  return value == 0 ? fallback : static_cast<std::size_t>(value);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t total = argument(argc, argv, 1, 200'000'000);
  const std::size_t line = argument(argc, argv, 2, 100);

  // A block of whole lines, written again and again: the cost is in moving the bytes.
  std::string block;
  const std::size_t lines_per_block = 65536 / line == 0 ? 1 : 65536 / line;
  for (std::size_t i = 0; i < lines_per_block; ++i) {
    block.append(line - 1, static_cast<char>('a' + i % 26));
    block.push_back('\n');
  }
  std::size_t left = total;
  while (left > 0) {
    const std::size_t now = left < block.size() ? left : block.size();
    if (std::fwrite(block.data(), 1, now, stdout) != now) return 1;
    left -= now;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
