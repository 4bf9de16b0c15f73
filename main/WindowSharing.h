// The streams that show other applications' windows as shared: one tiny capture stream per
// window, owned by the leases it is shared under. The user can stop such a sharing from the
// system's menu; that blocks every lease that owned the window.
//
// Main thread only. Platform answers arrive elsewhere and are handed to the main queue, where
// they act only on the manager and the entry they were made for: both are held weakly and the
// entry must still be the one stored for its window number.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/Capture.h"
#include "platform/Runtime.h"
#include "platform/Streams.h"

namespace tavrin {

class WindowSharing final : public platform::StreamDelegate, public std::enable_shared_from_this<WindowSharing> {
 public:
  struct Entry {
    pid_t pid = 0;
    uint32_t window = 0;
    std::set<std::string> owners;  // the leases the window is shared under
    std::shared_ptr<platform::CaptureStream> stream;  // absent until set up
  };

  // Seconds between two prune rounds.
  static constexpr double PRUNE_INTERVAL = 0.5;

  static std::shared_ptr<WindowSharing> make() { return std::shared_ptr<WindowSharing>(new WindowSharing()); }
  ~WindowSharing() override;

  // Shares window `window` of `pid` under `lease`: an owner more for the same window of the same
  // process, else a new entry whose stream is set up asynchronously.
  void observe(pid_t pid, uint32_t window, const std::string& lease);
  // The lease owns nothing any more; windows left without owners stop being shared.
  void release(const std::string& lease);
  // Drops the entry of `window` and stops its stream; the timer goes with the last entry.
  void remove(uint32_t window);
  // Drops entries whose window is gone or now numbers another process's window.
  void prune();
  // Stops every stream.
  void shutdown();

  const std::map<uint32_t, std::shared_ptr<Entry>>& entries() const { return entries_; }
  // Whether the prune timer is scheduled.
  bool pruning() const { return timer_ != nullptr; }

  void streamStopped(const std::shared_ptr<platform::CaptureStream>& stream,
                     const platform::PlatformError& error) override;

 private:
  WindowSharing() = default;
  // On the main queue: the shareable content has come for `entry`.
  void setUp(const std::weak_ptr<Entry>& entry, const std::optional<platform::ShareableContent>& content);
  // Takes `leases` from every entry; entries left without owners are removed.
  void disown(const std::set<std::string>& leases);
  // Whether `entry` is still the one stored for its window number.
  bool current(const std::shared_ptr<Entry>& entry) const;
  // On the main queue: `stream` stopped with `error`.
  void stopped(const std::shared_ptr<platform::CaptureStream>& stream, const platform::PlatformError& error);

  std::map<uint32_t, std::shared_ptr<Entry>> entries_;
  std::shared_ptr<platform::Timer> timer_;
};

}  // namespace tavrin
