// What the simulated desktop keeps, and what a picture of a huge text costs. Three command lines on
// the demo desk through the real program, in one process, each a loop making notes with a body of
// 4 MiB (which once kept every note and took the process to 23.8 GB), or each a loop of events that
// keeps nothing until its 15 s deadline (whose journal once kept about 2 GB a line): the process's
// peak resident memory, in a child of its own (goal: under 1 GB, and the process answering
// afterwards). And one shot of the demo notes window whose first note's name is 4 MiB long (once
// 53–90 s), beside the window as the desk has it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/Peak.h"
#include "main/AXAttr.h"
#include "main/Reset.h"
#include "main/Shot.h"
#include "platform/sim/Backend.h"

namespace {

namespace fs = std::filesystem;
namespace ax = platform::ax;
namespace sim = platform::sim;

constexpr const char* kMakeLoop =
    R"(set s to \"x\"\nrepeat 22 times\nset s to s & s\nend repeat\n)"
    R"(repeat 100000 times\nmake new note with properties {name:\"n\", body:s}\nend repeat)";

constexpr const char* kEventLoop = R"(repeat 10000000 times\ncount notes\nend repeat)";

void BM_ThreeLinesPeak(benchmark::State& state, const char* command) {
  const fs::path dir = fs::temp_directory_path() / ("sim-budget-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string in = (dir / "in").string(), out = (dir / "out").string();
  {
    std::ofstream lines(in);
    for (int id = 1; id <= 3; ++id) {
      lines << R"({"id":)" << id << R"(,"op":"command","bundle":"com.example.memo","command":")" << command
            << "\"}\n";
    }
    lines << R"({"id":4,"op":"ping"})"
          << "\n";
  }
  // The demo desk under the real clock; made before the fork, so that the child only calls what a
  // forked child may.
  std::vector<std::string> settings = {"TAVRIN_SCENE=", "TAVRIN_CLOCK=real"};
  std::vector<char*> env;
  for (std::string& s : settings) env.push_back(s.data());
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(TAVRIN_MAC_BINARY), nullptr};
  benchpeak::Peak peak;
  for (auto _ : state) {
    peak = benchpeak::peakOf([&] {
      // A program that kept everything again must not take the machine with it.
      const rlimit limit{rlim_t(4) << 30, rlim_t(4) << 30};
      ::setrlimit(RLIMIT_AS, &limit);
      const int input = ::open(in.c_str(), O_RDONLY),
                output = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (input < 0 || output < 0 || ::dup2(input, 0) < 0 || ::dup2(output, 1) < 0) return 126;
      ::execve(argv[0], argv, env.data());
      return 127;
    });
  }
  int refused = 0;
  bool answered = false;
  std::ifstream replies(out);
  for (std::string line; std::getline(replies, line);) {
    refused += line.find(R"("code":"command_failed")") != std::string::npos;
    answered =
        answered || line == R"({"id":4,"ok":true,"result":{"screen":true,"trusted":true,"version":1}})";
  }
  fs::remove_all(dir);
  state.counters["peakMiB"] = peak.mebibytes;
  state.counters["seconds"] = peak.seconds;
  state.counters["refused"] = refused;
  state.counters["answersAfter"] = answered;
  state.counters["exit"] = peak.status;
}
BENCHMARK_CAPTURE(BM_ThreeLinesPeak, makeLoop, kMakeLoop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThreeLinesPeak, eventLoop, kEventLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

// The demo desk, its notes window's first note named with `nameBytes` bytes.
struct Memo {
  explicit Memo(size_t nameBytes) {
    tavrin::resetComponents();
    if (!nameBytes) return;
    const ax::Value rows =
        backend.platform().ax.copyAttribute(backend.desktop().element("memo.notes"), "AXRows").value;
    const ax::Value cells =
        backend.platform()
            .ax.copyAttribute(*rows.get<ax::Array>()->front().get<ax::Element>(), "AXChildren")
            .value;
    backend.desktop().apply(sim::Change::set(*cells.get<ax::Array>()->front().get<ax::Element>(), "AXValue",
                                             ax::Value(std::string(nameBytes, 'x'))));
  }
  ~Memo() { tavrin::resetComponents(); }
  ax::Element window() {
    for (const ax::Element& w : tavrin::AXAttr::elements({561, 0}, "AXWindows")) {
      if (tavrin::Shot::windowID(w) == 451) return w;
    }
    return {};
  }
  sim::Backend backend{sim::parseScene(sim::kDefaultScene), {sim::ClockKind::kVirtual, -1, 1, 2}};
  platform::Install install{backend.platform()};
};

void BM_ShotOfTheNotesWindow(benchmark::State& state) {
  Memo memo(size_t(state.range(0)));
  const ax::Element window = memo.window();
  const tavrin::Target target{"com.example.memo"};
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::Shot::shot(target, window, 1280));
}
BENCHMARK(BM_ShotOfTheNotesWindow)->Arg(0)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
