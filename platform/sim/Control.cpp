#include "platform/sim/Control.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

namespace platform::sim {

namespace {

struct CallKind {
  std::string_view name;
  Call call;
};

constexpr CallKind kCallKinds[] = {
    {"read", Call::kRead},     {"batchedRead", Call::kBatchedRead},
    {"settable", Call::kSettable}, {"actionNames", Call::kActionNames},
    {"perform", Call::kPerform}, {"set", Call::kSet},
    {"elementAt", Call::kElementAt}, {"pid", Call::kPid},
    {"windowNumber", Call::kWindowNumber}, {"parameterizedRead", Call::kParameterizedRead},
};

Json refusal(const std::string& why) {
  return {{"ok", false}, {"error", why}};
}

}  // namespace

ControlChannel::ControlChannel(int fd, World& world, SimInput& input, SimStreams& streams, Scheduler& scheduler,
                               const Scene& scene)
    : fd_(fd), world_(world), input_(input), streams_(streams), scheduler_(scheduler), scene_(scene) {
  // serve() must never wait: it runs while nothing else can.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

void ControlChannel::serve() {
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
    break;
  }
  size_t start = 0;
  for (size_t lf; (lf = buffer_.find('\n', start)) != std::string::npos; start = lf + 1) {
    reply(answer(buffer_.substr(start, lf - start)));
  }
  buffer_.erase(0, start);
}

Json ControlChannel::answer(const std::string& line) {
  JsonParse parsed = parseJson(line);
  if (!parsed.value || !parsed.value->is_object()) return refusal("a command is one JSON object");
  const Json& command = *parsed.value;
  if (auto it = command.find("silent"); it != command.end()) {
    if (command.size() != 1 || !it->is_number() || !(it->get<double>() >= 0)) {
      return refusal("\"silent\" takes the seconds the host stays silent");
    }
    scheduler_.hostSilentFor(it->get<double>());
    return {{"ok", true}};
  }
  if (auto it = command.find("query"); it != command.end()) {
    if (*it == "streams") return running();
    auto lk = world_.lock();
    if (*it == "journal") return {{"ok", true}, {"journal", world_.journal()}};
    if (*it == "events") return events(command);
    if (*it == "pasteboard") {
      Json out = world_.pasteboard.describe();
      out["ok"] = true;
      return out;
    }
    if (*it != "calls")
      return refusal("queries are \"calls\", \"journal\", \"events\", \"pasteboard\" and \"streams\"");
    const std::string kind = command.value("kind", "");
    const CallKind* found = nullptr;
    for (const CallKind& k : kCallKinds) {
      if (k.name == kind) found = &k;
    }
    if (!found) return refusal("unknown call kind \"" + kind + "\"");
    if (!command.contains("element")) return {{"ok", true}, {"calls", world_.calls(found->call)}};
    const std::string id = command.value("element", "");
    auto element = world_.ids.find(id);
    if (element == world_.ids.end()) return refusal("no element has the id \"" + id + "\"");
    return {{"ok", true}, {"calls", world_.calls(element->second, found->call, command.value("name", ""))}};
  }
  try {
    Change change = parseChange(command, scene_);
    if (change.kind == Change::Kind::kHostLine || change.kind == Change::Kind::kHostEnd) {
      return refusal("the host speaks on standard input or from the timeline, not here");
    }
    auto lk = world_.lock();
    world_.change(change, "control");
    return {{"ok", true}};
  } catch (const SceneError& e) {
    return refusal(e.what());
  }
}

Json ControlChannel::events(const Json& command) {
  auto pid = command.find("pid");
  if (pid == command.end() || !pid->is_number_integer() || !world_.app(pid->get<pid_t>())) {
    return refusal("\"events\" takes the \"pid\" of an application");
  }
  Json list = Json::array();
  for (const Delivered& d : input_.delivered(pid->get<pid_t>())) {
    Json entry = SimInput::describe(d.route, d.event);
    entry["t"] = d.t;
    list.push_back(std::move(entry));
  }
  return {{"ok", true}, {"events", std::move(list)}, {"fakeActive", input_.fakeActive(pid->get<pid_t>())}};
}

Json ControlChannel::running() {
  Json list = Json::array();
  for (const StreamFacts& s : streams_.streams()) {
    if (!s.running) continue;
    const StreamConfiguration& c = s.configuration;
    list.push_back({{"window", s.window},
                    {"width", c.width},
                    {"height", c.height},
                    {"cursor", c.showsCursor},
                    {"audio", c.capturesAudio},
                    {"interval", c.minimumFrameInterval}});
  }
  return {{"ok", true}, {"streams", std::move(list)}};
}

void ControlChannel::reply(const Json& answer) {
  std::string line = writeJson(answer).value_or(R"({"ok":false,"error":"unwritable answer"})");
  line.push_back('\n');
  // A test that stopped reading loses its answers rather than stopping the desktop for ever.
  for (size_t off = 0; off < line.size();) {
    const ssize_t n = ::write(fd_, line.data() + off, line.size() - off);
    if (n > 0) {
      off += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) break;
    } else {
      break;
    }
  }
}

}  // namespace platform::sim
