// The general pasteboard that every application shares: items, each a list of (type, bytes)
// pairs in the writer's order, and a count that moves whenever a writer takes the pasteboard, so
// that a reader can tell whether anyone wrote it since it last looked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct PasteboardEntry {
  std::string type;  // a uniform type identifier such as "public.utf8-plain-text"
  std::string data;  // bytes, not necessarily text
  bool operator==(const PasteboardEntry&) const = default;
};
using PasteboardItem = std::vector<PasteboardEntry>;

// The type under which plain text travels.
inline constexpr const char* kPlainTextType = "public.utf8-plain-text";

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // The items now, in order.
  virtual std::vector<PasteboardItem> items() = 0;
  // Takes the pasteboard and empties it; returns the change count after.
  virtual int64_t clear() = 0;
  // Adds `items` after those already there; false when the write failed (nothing was added).
  virtual bool write(const std::vector<PasteboardItem>& items) = 0;
  virtual int64_t changeCount() = 0;
};

}  // namespace platform
