// The floor under a runner that gives every test a thread of its own: create and join
// COUNT threads with the runner's stack reservation (2 MiB) and nothing to run, keeping at
// most IN_FLIGHT of them alive at once.
//   bench_thread_floor [COUNT [IN_FLIGHT]]

#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

namespace {

constexpr std::size_t STACK_SIZE = 2 * 1024 * 1024;

void* nothing(void*) { return nullptr; }

std::size_t argument(int argc, char** argv, int index, std::size_t fallback) {
  if (argc <= index) return fallback;
  const unsigned long value = std::strtoul(argv[index], nullptr, 10);
  return value == 0 ? fallback : static_cast<std::size_t>(value);
}

bool join(pthread_t thread) {
  if (const int error = pthread_join(thread, nullptr); error != 0) {
    std::fprintf(stderr, "pthread_join: error %d\n", error);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argument(argc, argv, 1, 10'000);
  const std::size_t in_flight = argument(argc, argv, 2, 1);

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, STACK_SIZE);
  std::deque<pthread_t> running;
  for (std::size_t i = 0; i < count; ++i) {
    if (running.size() == in_flight) {
      if (!join(running.front())) return 1;
      running.pop_front();
    }
    pthread_t thread;
    if (const int error = pthread_create(&thread, &attr, nothing, nullptr); error != 0) {
      std::fprintf(stderr, "pthread_create: error %d\n", error);
      return 1;
    }
    running.push_back(thread);
  }
  for (pthread_t thread : running) {
    if (!join(thread)) return 1;
  }
  pthread_attr_destroy(&attr);
  return 0;
}
