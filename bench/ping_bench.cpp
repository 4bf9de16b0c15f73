// Pings through the real pipe, on the demo desktop and on an empty one, beside line_echo, a plain C
// line echo program, as the baseline. Round trips: the host writes a line and waits for its answer
// (goal: median under 50 microseconds). Bursts: the host writes 10,000 pings at once and reads the
// 10,000 answers (goal: under twice the echo's time). Start: from the program's start to its ready
// line (goal on the demo desktop: median under 150 ms).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

class Program {
 public:
  // `binary` under TAVRIN_CLOCK `clock` on the scene in the file `scene` (the demo desktop when
  // empty); `ready`: the program writes a ready line first.
  Program(const char* binary, const char* clock, const std::string& scene, bool ready = true) {
    int in[2], out[2];
    if (pipe(in) || pipe(out)) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    setenv("TAVRIN_CLOCK", clock, 1);
    setenv("TAVRIN_SCENE", scene.c_str(), 1);
    char* argv[] = {const_cast<char*>(binary), nullptr};
    if (posix_spawn(&pid_, binary, &actions, nullptr, argv, environ)) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (ready) line();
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

// A scene file of a desktop without applications, made once for the run.
const std::string& emptyScene() {
  static const std::string path = [] {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("ping-bench-empty-" + std::to_string(getpid()) + ".json");
    std::ofstream(file) << R"({"version": 1})";
    std::atexit([] { std::filesystem::remove(emptyScene()); });
    return file.string();
  }();
  return path;
}

const std::string& sceneOf(bool empty) {
  static const std::string demo;
  return empty ? emptyScene() : demo;
}

void pingRoundTrips(benchmark::State& state, const char* binary, const char* clock, bool empty) {
  Program program(binary, clock, sceneOf(empty), binary == std::string_view(TAVRIN_MAC_BINARY));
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

constexpr int kBurst = 10000;

// Writes the burst from a second thread, so neither side's pipe can fill and stop the other.
void burst(benchmark::State& state, const char* binary, bool empty) {
  Program program(binary, "real", sceneOf(empty), binary == std::string_view(TAVRIN_MAC_BINARY));
  std::string requests;
  for (int i = 0; i < kBurst; ++i) requests += "{\"id\":1,\"op\":\"ping\"}\n";
  double seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    std::thread writer([&] { program.send(requests); });
    for (int i = 0; i < kBurst; ++i) benchmark::DoNotOptimize(program.line());
    writer.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["us_per_line"] = seconds * 1e6 / (double(kBurst) * double(state.iterations()));
}

// What every host and every end-to-end test pays before the first request. The end of the
// program's input and its exit are not counted.
void startToReady(benchmark::State& state, const char* binary, bool empty) {
  std::vector<double> millis;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Program program(binary, "real", sceneOf(empty));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    state.SetIterationTime(took.count());
    millis.push_back(took.count() * 1e3);
  }
  std::sort(millis.begin(), millis.end());
  state.counters["median_ms"] = millis[millis.size() / 2];
}

BENCHMARK_CAPTURE(startToReady, tavrin_mac_demo_desktop, TAVRIN_MAC_BINARY, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);
BENCHMARK_CAPTURE(startToReady, tavrin_mac_empty, TAVRIN_MAC_BINARY, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

BENCHMARK_CAPTURE(burst, tavrin_mac_demo_desktop, TAVRIN_MAC_BINARY, false)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(burst, tavrin_mac_empty, TAVRIN_MAC_BINARY, true)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(burst, line_echo, LINE_ECHO_BINARY, false)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_CAPTURE(pingRoundTrips, real_clock_demo_desktop, TAVRIN_MAC_BINARY, "real", false)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(pingRoundTrips, real_clock_empty, TAVRIN_MAC_BINARY, "real", true)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(pingRoundTrips, virtual_clock_demo_desktop, TAVRIN_MAC_BINARY, "virtual", false)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(pingRoundTrips, line_echo, LINE_ECHO_BINARY, "real", false)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

}  // namespace
