#include "platform/sim/FdStreams.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/Runtime.h"
#include "platform/Utf8.h"

namespace platform::sim {

namespace {

// Into the caller's own storage when the bytes are UTF-8 already, as nearly every line is, so a
// reader that reuses its string allocates nothing per line.
void assignRepaired(std::string& line, std::string_view bytes) {
  if (isValidUtf8(bytes)) {
    line.assign(bytes);
  } else {
    line = repairUtf8(bytes);
  }
}

}  // namespace

FdLineReader::FdLineReader(Scheduler& scheduler, int fd, size_t maxLineBytes)
    : s_(scheduler), fd_(fd), maxLine_(maxLineBytes) {
  s_.setHost([this] { return pending(); }, /*freezesTime=*/true);
}

FdLineReader::~FdLineReader() {
  s_.setHost(nullptr, true);
}

bool FdLineReader::buffered() const {
  return eof_ || buffer_.find('\n', scanned_) != std::string::npos;
}

bool FdLineReader::readable() const {
  if (readable_.load(std::memory_order_acquire)) return true;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  readable_.store(true, std::memory_order_release);
  return true;
}

bool FdLineReader::pending() const {
  return buffered() || readable();
}

bool FdLineReader::ready() {
  return pending();
}

LineReader::Poll FdLineReader::poll(double seconds) {
  if (s_.clock() == ClockKind::kReal) {
    if (buffered() || readable_.load(std::memory_order_acquire)) return Poll::kReadable;
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, 0);
    if (r > 0) {
      readable_.store(true, std::memory_order_release);
      return Poll::kReadable;
    }
    if (r < 0) return errno == EINTR ? Poll::kInterrupted : Poll::kFailed;
    if (!(seconds > 0)) return Poll::kTimedOut;
  }
  // Under the virtual clock even a buffered line waits until nothing else can run.
  const Nanos deadline = s_.deadlineAfter(seconds);
  auto lk = s_.lock();
  return s_.block(lk, nullptr, deadline, /*input=*/true) == Scheduler::Wake::kInput ? Poll::kReadable
                                                                                    : Poll::kTimedOut;
}

void FdLineReader::fill() {
  if (start_ > 0) {
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  constexpr size_t kChunk = 65536;
  const size_t kept = buffer_.size();
  buffer_.resize(kept + kChunk);
  readable_.store(false, std::memory_order_release);
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.data() + kept, kChunk);
    if (n > 0) {
      buffer_.resize(kept + size_t(n));
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      auto lk = s_.lock();
      s_.block(lk, nullptr, kNever, /*input=*/true);
      continue;
    }
    buffer_.resize(kept);
    eof_ = true;  // end of input, or a descriptor that cannot be read: both end the stream
    return;
  }
}

LineReader::Read FdLineReader::readLine(std::string& line) {
  line.clear();
  for (;;) {
    const size_t lf = buffer_.find('\n', scanned_);
    if (lf != std::string::npos) {
      const size_t end = lf > start_ && buffer_[lf - 1] == '\r' ? lf - 1 : lf;
      const bool tooLong = skipping_ || end - start_ > maxLine_;
      if (!tooLong) assignRepaired(line, std::string_view(buffer_).substr(start_, end - start_));
      start_ = scanned_ = lf + 1;
      skipping_ = false;
      return tooLong ? Read::kTooLong : Read::kLine;
    }
    scanned_ = buffer_.size();
    if (eof_) {
      if (start_ == buffer_.size() && !skipping_) return Read::kEnd;
      const bool tooLong = skipping_ || buffer_.size() - start_ > maxLine_;
      if (!tooLong) assignRepaired(line, std::string_view(buffer_).substr(start_));
      buffer_.clear();
      start_ = scanned_ = 0;
      skipping_ = false;
      return tooLong ? Read::kTooLong : Read::kLine;
    }
    // One byte of room for a carriage return that may still come before the line feed.
    if (buffer_.size() - start_ > maxLine_ + 1) {
      skipping_ = true;
      buffer_.clear();
      start_ = scanned_ = 0;
    }
    if (!readable()) {
      auto lk = s_.lock();
      s_.block(lk, nullptr, kNever, /*input=*/true);
    }
    fill();
  }
}

TimelineLineReader::TimelineLineReader(Scheduler& scheduler) : s_(scheduler) {
  s_.setHost([this] { return pending(); }, /*freezesTime=*/false);
}

TimelineLineReader::~TimelineLineReader() {
  s_.setHost(nullptr, true);
}

bool TimelineLineReader::pending() const {
  std::lock_guard lk(mutex_);
  return ended_ || !lines_.empty();
}

void TimelineLineReader::push(std::string line) {
  std::lock_guard lk(mutex_);
  if (!ended_) lines_.push_back(std::move(line));
}

void TimelineLineReader::end() {
  std::lock_guard lk(mutex_);
  ended_ = true;
}

LineReader::Poll TimelineLineReader::poll(double seconds) {
  const Nanos deadline = s_.deadlineAfter(seconds);
  auto lk = s_.lock();
  return s_.block(lk, nullptr, deadline, /*input=*/true) == Scheduler::Wake::kInput ? Poll::kReadable
                                                                                    : Poll::kTimedOut;
}

LineReader::Read TimelineLineReader::readLine(std::string& line) {
  line.clear();
  while (!pending()) {
    auto lk = s_.lock();
    s_.block(lk, nullptr, kNever, /*input=*/true);
  }
  std::lock_guard lk(mutex_);
  if (lines_.empty()) return Read::kEnd;
  line = std::move(lines_.front());
  lines_.pop_front();
  return line.size() > kMaxLineBytes ? (line.clear(), Read::kTooLong) : Read::kLine;
}

bool FdLineWriter::writeLine(std::string_view line) {
  if (!write(line)) return false;
  if (watcher_) watcher_(line);
  return true;
}

void FdLineWriter::seal() {
  // Lines go straight to the descriptor, so once the lock is ours nothing is held back.
  std::lock_guard lk(mutex_);
  gone_ = true;
}

bool FdLineWriter::write(std::string_view line) {
  std::lock_guard lk(mutex_);
  if (gone_) return false;
  // The line and its feed go out in one call straight from the caller's bytes: no copy of a reply
  // that may run to megabytes.
  static const char feed = '\n';
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>(&feed), 1}};
  iovec* next = parts;
  int count = 2;
  while (count > 0) {
    const ssize_t n = ::writev(fd_, next, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd w{fd_, POLLOUT, 0};
      ::poll(&w, 1, -1);
      continue;
    }
    if (n <= 0) {
      gone_ = true;
      return false;
    }
    // Past the parts written whole, then into the one written in part.
    size_t done = size_t(n);
    while (count > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

}  // namespace platform::sim
