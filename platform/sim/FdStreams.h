// The standard streams over file descriptors: a line reader whose waits go through the
// scheduler, and whole-line writers.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "platform/Stdio.h"
#include "platform/sim/Scheduler.h"

namespace platform::sim {

class FdLineReader final : public LineReader {
 public:
  // `fd` must be the scheduler's input descriptor, so waits for it hold virtual time still.
  // `maxLineBytes` is for tests that show the limit without sending megabytes.
  // It becomes the scheduler's host for as long as it lives.
  FdLineReader(Scheduler& scheduler, int fd, size_t maxLineBytes = kMaxLineBytes);
  ~FdLineReader() override;
  Poll poll(double seconds) override;
  Read readLine(std::string& line) override;
  bool ready() override;
  // A line or the end of input can be read without waiting for the host; what the scheduler asks
  // before it lets a waiter for the host run.
  bool pending() const;
  // Bytes the reader holds on to; for tests of its memory bound.
  size_t capacity() const { return buffer_.capacity(); }

 private:
  bool buffered() const;
  // The descriptor has bytes, an end or an error to report. A yes holds until the next read, since
  // nobody else reads the descriptor, so the waits and polls of one request ask the system once.
  bool readable() const;
  void fill();  // one read, after the bytes already handed out are dropped

  Scheduler& s_;
  int fd_;
  size_t maxLine_;
  // Lines are handed out from `start_` on without moving the rest; fill() drops them in one go.
  std::string buffer_;
  size_t start_ = 0;
  size_t scanned_ = 0;     // bytes of buffer_ before this hold no line feed after start_
  bool skipping_ = false;  // inside a line that is too long: its bytes are dropped as they come
  bool eof_ = false;
  // readable() said yes since the last read; the scheduler asks from the thread that waits.
  mutable std::atomic<bool> readable_{false};
};

// The host as the scene's timeline plays it: lines and the end of input arrive as timeline items
// at their times, and standard input is never read. Waiting for them does not hold time still.
class TimelineLineReader final : public LineReader {
 public:
  // It becomes the scheduler's host for as long as it lives.
  explicit TimelineLineReader(Scheduler& scheduler);
  ~TimelineLineReader() override;
  Poll poll(double seconds) override;
  Read readLine(std::string& line) override;
  bool ready() override { return pending(); }
  bool pending() const;

  // From the timeline, while no actor runs.
  void push(std::string line);
  void end();

 private:
  Scheduler& s_;
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  bool ended_ = false;
};

class FdLineWriter final : public LineWriter {
 public:
  explicit FdLineWriter(int fd) : fd_(fd) {}
  bool writeLine(std::string_view line) override;
  void seal() override;
  // Called with every line once it is written, outside the writer's lock.
  void setWatcher(std::function<void(std::string_view)> watcher) { watcher_ = std::move(watcher); }

 private:
  bool write(std::string_view line);

  int fd_;
  std::mutex mutex_;
  bool gone_ = false;
  std::function<void(std::string_view)> watcher_;
};

}  // namespace platform::sim
