// rss_probe REPORT PROGRAM [ARGS...]: runs PROGRAM with ARGS on this process's standard
// streams, waits for it and writes its peak resident set size in KiB (the largest of it and
// of the children it waited for) to the file REPORT. Exits with the program's status, or
// 128 plus the signal that ended it. The tests use it to bound skorrel's memory.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: rss_probe REPORT PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  const pid_t child = ::fork();
  if (child == -1) {
    std::perror("rss_probe: fork");
    return 2;
  }
  if (child == 0) {
    ::execv(argv[2], argv + 2);
    std::perror("rss_probe: exec");
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(child, &status, 0, &usage) == -1) {
    if (errno != EINTR) {
      std::perror("rss_probe: wait4");
      return 2;
    }
  }
  std::ofstream(argv[1]) << usage.ru_maxrss << "\n";
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
