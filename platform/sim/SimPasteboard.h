// The simulated general pasteboard: its items and change count, every clear and write in a
// history that tests read through the control channel, and the program's own writes failing on
// the calls the scene names. Applications (copy, cut) and the timeline's other writers take it
// as well.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Json.h"
#include "platform/Pasteboard.h"

namespace platform::sim {

class World;

// The pasteboard's state, guarded by the world's lock.
struct Board {
  std::vector<PasteboardItem> items;
  int64_t changeCount = 0;
  int64_t writes = 0;            // the program's write calls so far
  std::vector<int64_t> failing;  // numbers of the program's write calls (from 1) that fail
  struct Entry {
    double t = 0;
    std::string by;  // "program", "application", or who made a world change ("timeline", ...)
    pid_t pid = 0;   // "application": which one
    bool clear = false;
    std::vector<PasteboardItem> items;  // a write's
    bool ok = true;                     // a write's outcome
  };
  std::vector<Entry> history;

  void clear(double t, std::string_view by, pid_t pid = 0);
  void write(double t, std::string_view by, const std::vector<PasteboardItem>& items, bool ok, pid_t pid = 0);
  // What another writer does: take the pasteboard and put `items` there.
  void replace(double t, std::string_view by, const std::vector<PasteboardItem>& items, pid_t pid = 0);
  // The plain text of the first item that has some: what an application pastes.
  std::optional<std::string> text() const;
  // {"items", "changeCount", "history"}: items as the scene writes them, each entry with "t",
  // "by" ("pid" for an application) and "clear": true or "write" with its items and "ok".
  Json describe() const;
};

// Items as JSON: each a list of {"type", "text"} or, for bytes that are not UTF-8, {"type", "hex"}.
Json describeItems(const std::vector<PasteboardItem>& items);

class SimPasteboard final : public Pasteboard {
 public:
  explicit SimPasteboard(World& world) : world_(world) {}
  std::vector<PasteboardItem> items() override;
  int64_t clear() override;
  bool write(const std::vector<PasteboardItem>& items) override;
  int64_t changeCount() override;

 private:
  World& world_;
};

}  // namespace platform::sim
