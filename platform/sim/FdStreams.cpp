#include "platform/sim/FdStreams.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/Runtime.h"
#include "platform/Utf8.h"

namespace platform::sim {

bool FdLineReader::buffered() const {
  return eof_ || buffer_.find('\n', scanned_) != std::string::npos;
}

bool FdLineReader::ready() {
  if (buffered()) return true;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

LineReader::Poll FdLineReader::poll(double seconds) {
  if (buffered()) return Poll::kReadable;
  pollfd p{fd_, POLLIN, 0};
  int r = ::poll(&p, 1, 0);
  if (r > 0) return Poll::kReadable;
  if (r < 0) return errno == EINTR ? Poll::kInterrupted : Poll::kFailed;
  if (!(seconds > 0)) return Poll::kTimedOut;
  double deadline = std::isfinite(seconds) ? s_.now() + seconds : kForever;
  auto lk = s_.lock();
  return s_.block(lk, nullptr, deadline, /*input=*/true) == Scheduler::Wake::kInput ? Poll::kReadable
                                                                                    : Poll::kTimedOut;
}

bool FdLineReader::fill() {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      buffer_.append(chunk, size_t(n));
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      auto lk = s_.lock();
      s_.block(lk, nullptr, kForever, /*input=*/true);
      continue;
    }
    eof_ = true;  // end of input, or a descriptor that cannot be read: both end the stream
    return false;
  }
}

std::optional<std::string> FdLineReader::readLine() {
  for (;;) {
    size_t lf = buffer_.find('\n', scanned_);
    if (lf != std::string::npos) {
      size_t end = lf > 0 && buffer_[lf - 1] == '\r' ? lf - 1 : lf;
      std::string line = repairUtf8(std::string_view(buffer_).substr(0, end));
      buffer_.erase(0, lf + 1);
      scanned_ = 0;
      return line;
    }
    scanned_ = buffer_.size();
    if (eof_) {
      if (buffer_.empty()) return std::nullopt;
      std::string line = repairUtf8(buffer_);
      buffer_.clear();
      scanned_ = 0;
      return line;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) {
      auto lk = s_.lock();
      s_.block(lk, nullptr, kForever, /*input=*/true);
    }
    fill();
  }
}

bool FdLineWriter::writeLine(std::string_view line) {
  std::lock_guard lk(mutex_);
  if (gone_) return false;
  scratch_.assign(line);
  scratch_.push_back('\n');
  const char* p = scratch_.data();
  size_t left = scratch_.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n > 0) {
      p += n;
      left -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd w{fd_, POLLOUT, 0};
      ::poll(&w, 1, -1);
      continue;
    }
    gone_ = true;
    return false;
  }
  if (scratch_.capacity() > (1u << 20)) std::string().swap(scratch_);
  return true;
}

}  // namespace platform::sim
