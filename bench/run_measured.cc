// run_measured RESULT_FILE PROGRAM [ARGS...]
//
// Runs PROGRAM with the given standard streams and writes "<wall seconds>
// <peak RSS bytes> <exit status> <CPU seconds, user + system>" to RESULT_FILE.
// The benchmark driver starts programs through this small process because
// Linux carries a process's peak RSS over exec: a program forked from the
// Python driver would report the driver's own memory as its peak. Forked from
// here, it starts from this program's 1 MiB, less than any run of the
// converter.

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_measured RESULT_FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 2;
    }
  }
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double wall = static_cast<double>(end.tv_sec - start.tv_sec) +
                      static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

  std::FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  // ru_maxrss is in KiB on Linux.
  std::fprintf(result, "%.6f %lld %d %.6f\n", wall, static_cast<long long>(usage.ru_maxrss) * 1024,
               code, cpu);
  std::fclose(result);
  return 0;
}
