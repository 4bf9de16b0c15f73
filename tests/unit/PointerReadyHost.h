// The program on a small desktop whose host plays from the timeline: answers to pointer lines are
// placed with the output-line trigger, and every line the program writes is kept for the test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "main/Ops.h"
#include "main/Reset.h"
#include "main/tavrin-mac.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace pointertest {

using platform::Json;

// The host's line `answer` once the will line of `sequence` is written, `after` seconds later.
inline std::string onWill(int sequence, const std::string& change, double after = -1) {
  std::string item = R"({"on": {"line": {"event": "pointer", "phase": "will", "sequence": )" +
                     std::to_string(sequence) + "}}, ";
  if (after >= 0) item += R"("after": )" + std::to_string(after) + ", ";
  return item + change + "}";
}
inline std::string hostLine(const Json& line) {
  return R"("hostLine": )" + Json(line.dump()).dump();
}
// The host lets the input of will line `sequence` of request `id` go on, after 0.05 s.
inline std::string allow(int sequence, int64_t id = 7, Json extra = Json::object()) {
  Json answer = {{"op", "pointer-ready"}, {"id", id}, {"sequence", sequence}, {"allow", true}};
  for (const auto& [key, value] : extra.items()) answer[key] = value;
  return onWill(sequence, hostLine(answer), 0.05);
}

struct Host {
  explicit Host(const std::string& scene) {
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    backend = std::make_unique<platform::sim::Backend>(
        platform::sim::parseScene(scene),
        platform::sim::Backend::Options{.clock = platform::sim::ClockKind::kVirtual,
                                        .inputFd = in[0],
                                        .outputFd = out[1],
                                        .errorFd = 2});
    install = std::make_unique<platform::Install>(backend->platform());
    tavrin::resetComponents();
    start = backend->runtime().uptime();
  }
  ~Host() {
    tavrin::resetComponents();
    install.reset();
    backend.reset();
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
  }

  platform::ax::Element el(std::string_view id) { return backend->desktop().element(id); }
  double now() { return backend->runtime().uptime() - start; }

  // Handles `request` with `body` as its op "act"; the reply, parsed.
  Json run(const Json& request, std::function<Json()> body) {
    tavrin::Dispatcher table({{.name = "act", .run = [&](auto&, auto&) { return body(); }}});
    return Json::parse(tavrin::handle(request.dump(), table));
  }
  // The lines written to standard output since the last call, parsed.
  std::vector<Json> lines() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    std::vector<Json> parsed;
    for (size_t from = 0, to; (to = text.find('\n', from)) != std::string::npos; from = to + 1) {
      parsed.push_back(Json::parse(text.substr(from, to - from)));
    }
    return parsed;
  }

  int in[2], out[2];
  std::unique_ptr<platform::sim::Backend> backend;
  std::unique_ptr<platform::Install> install;
  double start = 0;
};

}  // namespace pointertest
