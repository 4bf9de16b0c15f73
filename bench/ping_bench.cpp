// Ping round trips through the real pipe: the host writes a line, tavrin-mac answers it. Goal:
// median under 50 microseconds.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

class Program {
 public:
  explicit Program(const char* clock) {
    int in[2], out[2];
    if (pipe(in) || pipe(out)) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    setenv("TAVRIN_CLOCK", clock, 1);
    char* argv[] = {const_cast<char*>(TAVRIN_MAC_BINARY), nullptr};
    if (posix_spawn(&pid_, TAVRIN_MAC_BINARY, &actions, nullptr, argv, environ)) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    line();  // the ready line
  }
  ~Program() {
    close(to_);
    waitpid(pid_, nullptr, 0);
    close(from_);
  }
  void send(const std::string& s) {
    if (write(to_, s.data(), s.size()) != ssize_t(s.size())) std::abort();
  }
  std::string line() {
    for (;;) {
      if (auto lf = buffer_.find('\n'); lf != std::string::npos) {
        std::string l = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        return l;
      }
      char chunk[4096];
      ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) std::abort();
      buffer_.append(chunk, size_t(n));
    }
  }

 private:
  pid_t pid_ = 0;
  int to_ = -1, from_ = -1;
  std::string buffer_;
};

void pingRoundTrips(benchmark::State& state, const char* clock) {
  Program program(clock);
  const std::string request = "{\"id\":1,\"op\":\"ping\"}\n";
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    program.send(request);
    benchmark::DoNotOptimize(program.line());
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

BENCHMARK_CAPTURE(pingRoundTrips, real_clock, "real")->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK_CAPTURE(pingRoundTrips, virtual_clock, "virtual")->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
