// The one place that picks the backend for the process: the simulated desktop, with the clock
// and the scene that the environment names.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "platform/sim/Backend.h"

namespace platform {

namespace {

[[noreturn]] void refuse(const std::string& why) {
  std::string line = "tavrin-mac: " + why + "\n";
  (void)!::write(2, line.data(), line.size());
  ::_exit(78);  // configuration error, before anything reached standard output
}

// Scenes are hand-written or generated test worlds; anything this large is a wrong path.
constexpr size_t kMaxSceneBytes = size_t{64} << 20;

// The scene file's bytes. Only a regular file of bounded size is read, so a path such as /dev/zero
// or a pipe can neither hang the start nor eat the memory.
std::string readScene(const char* path) {
  // Not blocking, so that opening a pipe with no writer returns at once and is refused below.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) refuse(std::string("cannot read the scene ") + path + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) refuse(std::string("cannot read the scene ") + path + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) refuse(std::string("the scene ") + path + " is not a regular file");
  const std::string tooLarge =
      std::string("the scene ") + path + " is larger than " + std::to_string(kMaxSceneBytes >> 20) + " MiB";
  if (size_t(info.st_size) > kMaxSceneBytes) refuse(tooLarge);
  std::string text;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      refuse(std::string("cannot read the scene ") + path + ": " + std::strerror(errno));
    }
    text.append(chunk, size_t(n));
    // The file may have grown since it was measured.
    if (text.size() > kMaxSceneBytes) refuse(tooLarge);
  }
  ::close(fd);
  return text;
}

}  // namespace

Platform& start() {
  // A closed pipe must show up as a failed write, not end the process behind its back.
  ::signal(SIGPIPE, SIG_IGN);

  sim::ClockKind clock = sim::ClockKind::kReal;
  if (const char* c = std::getenv("TAVRIN_CLOCK"); c && *c) {
    std::string name = c;
    if (name == "virtual") {
      clock = sim::ClockKind::kVirtual;
    } else if (name != "real") {
      refuse("TAVRIN_CLOCK must be real or virtual, not " + name);
    }
  }

  std::string text(sim::kDefaultScene);
  std::string source = "the built-in scene";
  if (const char* path = std::getenv("TAVRIN_SCENE"); path && *path) {
    text = readScene(path);
    source = path;
  }

  sim::Backend::Options options{clock, 0, 1, 2};
  if (const char* host = std::getenv("TAVRIN_SIM_HOST"); host && *host) {
    const std::string name = host;
    if (name != "pipe" && name != "timeline") refuse("TAVRIN_SIM_HOST must be pipe or timeline, not " + name);
    options.hostFromTimeline = name == "timeline";
  }
  if (const char* control = std::getenv("TAVRIN_SIM_CONTROL"); control && *control) {
    // A descriptor the test opened for reading and writing, such as a socket.
    char* end = nullptr;
    const long fd = std::strtol(control, &end, 10);
    if (*end != '\0' || fd < 3 || fd > 1 << 20 || ::fcntl(int(fd), F_GETFD) < 0) {
      refuse(std::string("TAVRIN_SIM_CONTROL must name an open descriptor above 2, not ") + control);
    }
    options.controlFd = int(fd);
  }
  // Only a test's control channel reads the journal.
  options.journal = options.controlFd >= 0;

  sim::Backend* backend = nullptr;
  try {
    // Lives until the process ends with _exit; never destroyed.
    backend = new sim::Backend(sim::parseScene(text), options);
  } catch (const sim::SceneError& e) {
    refuse(source + ": " + e.what());
  }
  static Install install(backend->platform());
  return backend->platform();
}

}  // namespace platform
