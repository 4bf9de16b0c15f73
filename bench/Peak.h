// Peak resident memory of some work, measured in a child process of its own: the kernel's
// high-water mark of the child, which also counts the pages it shares with the benchmark program.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace benchpeak {

struct Peak {
  double mebibytes = 0;
  double seconds = 0;
  int status = -1;  // what the work returned; 128 and the signal's number when one ended it
};

// Runs `work` (returning an exit status) in a forked child. Call it before anything in this
// process starts a thread: the child has only the thread that forked.
template <class F>
Peak peakOf(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int status = work();
    std::fflush(nullptr);
    ::_exit(status);
  }
  Peak out;
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return out;
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.mebibytes = double(usage.ru_maxrss) / 1024;  // kilobytes on this system
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
}

}  // namespace benchpeak
