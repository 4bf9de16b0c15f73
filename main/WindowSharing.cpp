#include "main/WindowSharing.h"

#include <algorithm>
#include <vector>

#include "main/Encode.h"
#include "main/Sharing.h"
#include "platform/Platform.h"

namespace tavrin {

namespace {

// Just enough of a stream for the system to show the window as shared, and no more.
constexpr platform::StreamConfiguration STREAM{
    .width = 2, .height = 2, .minimumFrameInterval = 1, .showsCursor = false, .capturesAudio = false};

platform::RunLoop& mainQueue() {
  return platform::current().runtime.mainLoop();
}

}  // namespace

WindowSharing::~WindowSharing() {
  if (timer_) timer_->invalidate();
}

bool WindowSharing::current(const std::shared_ptr<Entry>& entry) const {
  if (!entry) return false;
  const auto it = entries_.find(entry->window);
  return it != entries_.end() && it->second == entry;
}

void WindowSharing::observe(pid_t pid, uint32_t window, const std::string& lease) {
  if (const auto it = entries_.find(window); it != entries_.end()) {
    if (it->second->pid == pid) {
      it->second->owners.insert(lease);
      return;
    }
    // The number now belongs to another process's window.
    remove(window);
  }
  auto entry = std::make_shared<Entry>(Entry{.pid = pid, .window = window, .owners = {lease}, .stream = nullptr});
  entries_[window] = entry;
  if (!timer_) {
    std::weak_ptr<WindowSharing> self = weak_from_this();
    timer_ = mainQueue().schedule(PRUNE_INTERVAL, PRUNE_INTERVAL, [self] {
      if (auto manager = self.lock()) manager->prune();
    });
  }
  std::weak_ptr<WindowSharing> self = weak_from_this();
  std::weak_ptr<Entry> weak = entry;
  platform::RunLoop& main = mainQueue();
  platform::current().capture.shareableContent(
      true, false,
      [self, weak, &main](std::optional<platform::ShareableContent> content, std::optional<platform::PlatformError>) {
        main.perform([self, weak, content = std::move(content)] {
          if (auto manager = self.lock()) manager->setUp(weak, content);
        });
      });
}

void WindowSharing::setUp(const std::weak_ptr<Entry>& weak, const std::optional<platform::ShareableContent>& content) {
  const std::shared_ptr<Entry> entry = weak.lock();
  if (!current(entry)) return;
  const platform::SharedWindow* shared = nullptr;
  if (content) {
    const auto owned = std::find_if(content->applications.begin(), content->applications.end(),
                                    [&](const platform::SharedApplication& a) { return a.pid == entry->pid; });
    if (owned != content->applications.end()) {
      const auto found = std::find_if(content->windows.begin(), content->windows.end(), [&](const auto& w) {
        return w.id == entry->window && w.ownerPid == entry->pid;
      });
      if (found != content->windows.end()) shared = &*found;
    }
  }
  if (entry->owners.empty() || !shared) {
    remove(entry->window);
    return;
  }
  platform::Platform& p = platform::current();
  const platform::WindowFilter filter = p.capture.desktopIndependentWindow(*shared);
  std::shared_ptr<platform::CaptureStream> stream = p.streams.makeStream(filter, STREAM, weak_from_this());
  entry->stream = stream;
  if (stream->addScreenOutput(mainQueue())) {
    remove(entry->window);
    return;
  }
  std::weak_ptr<WindowSharing> self = weak_from_this();
  platform::RunLoop& main = mainQueue();
  stream->startCapture([self, weak, stream, &main](std::optional<platform::PlatformError> error) {
    main.perform([self, weak, stream, error = std::move(error)] {
      const std::shared_ptr<WindowSharing> manager = self.lock();
      const std::shared_ptr<Entry> entry = weak.lock();
      if (!manager || !manager->current(entry)) {
        // Nobody wants this stream any more.
        stream->stopCapture();
        return;
      }
      if (error) manager->remove(entry->window);
    });
  });
}

void WindowSharing::release(const std::string& lease) {
  disown({lease});
}

void WindowSharing::disown(const std::set<std::string>& leases) {
  // Over a copy: removing entries changes the map.
  const auto copy = entries_;
  for (const auto& [window, entry] : copy) {
    for (const std::string& lease : leases) entry->owners.erase(lease);
    if (entry->owners.empty()) remove(window);
  }
}

void WindowSharing::remove(uint32_t window) {
  const auto it = entries_.find(window);
  if (it == entries_.end()) return;
  const std::shared_ptr<Entry> entry = it->second;
  entries_.erase(it);
  if (entry->stream) entry->stream->stopCapture();
  if (entries_.empty() && timer_) {
    timer_->invalidate();
    timer_.reset();
  }
}

void WindowSharing::prune() {
  std::map<uint32_t, pid_t> owners;
  for (const platform::WindowInfo& w :
       platform::current().windows.windowList(platform::kWindowListExcludeDesktopElements, 0)) {
    if (w.number && w.ownerPid) owners.emplace(*w.number, *w.ownerPid);  // the first occurrence counts
  }
  std::vector<uint32_t> gone;
  for (const auto& [window, entry] : entries_) {
    const auto it = owners.find(window);
    if (it == owners.end() || it->second != entry->pid) gone.push_back(window);
  }
  for (uint32_t window : gone) remove(window);
}

void WindowSharing::shutdown() {
  std::vector<uint32_t> windows;
  for (const auto& [window, entry] : entries_) windows.push_back(window);
  for (uint32_t window : windows) remove(window);
}

void WindowSharing::streamStopped(const std::shared_ptr<platform::CaptureStream>& stream,
                                  const platform::PlatformError& error) {
  std::weak_ptr<WindowSharing> self = weak_from_this();
  mainQueue().perform([self, stream, error] {
    if (auto manager = self.lock()) manager->stopped(stream, error);
  });
}

void WindowSharing::stopped(const std::shared_ptr<platform::CaptureStream>& stream,
                            const platform::PlatformError& error) {
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const auto& e) { return e.second->stream == stream; });
  if (it == entries_.end()) return;
  const std::set<std::string> owners = it->second->owners;
  remove(it->first);
  if (error.domain != platform::kCaptureErrorDomain || error.code != platform::kCaptureUserStopped) return;
  Sharing::state().blocked.insert(owners.begin(), owners.end());
  // Every window shared under a stopped lease stops being shared.
  disown(owners);
  // A set: the leases come sorted, so the line is the same run after run.
  writeLine(platform::current().out, {{"event", "sharing-stopped"}, {"leases", owners}});
}

}  // namespace tavrin
