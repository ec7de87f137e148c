// The floor under any collector that keeps what it reads: standard input read through an
// 8192-byte buffer, as the race's reader reads, and kept whole in one growing string, with
// no lines, no checks and no lock. Prints the byte count on standard error.

#include <cstdio>
#include <string>

int main() {
  std::setvbuf(stdin, nullptr, _IONBF, 0);
  std::string held;
  char buffer[8192];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
    if (got == 0) break;
    held.append(buffer, got);
  }
  std::fprintf(stderr, "held %zu bytes\n", held.size());
  return std::ferror(stdin) ? 1 : 0;
}
