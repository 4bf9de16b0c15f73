#include "platform/sim/SimPasteboard.h"

#include <algorithm>

#include "platform/Utf8.h"
#include "platform/sim/World.h"

namespace platform::sim {

void Board::clear(double t, std::string_view by, pid_t pid) {
  items.clear();
  ++changeCount;
  history.push_back(Entry{t, std::string(by), pid, true, {}, true});
}

void Board::write(double t, std::string_view by, const std::vector<PasteboardItem>& written, bool ok, pid_t pid) {
  if (ok) items.insert(items.end(), written.begin(), written.end());
  history.push_back(Entry{t, std::string(by), pid, false, written, ok});
}

void Board::replace(double t, std::string_view by, const std::vector<PasteboardItem>& written, pid_t pid) {
  clear(t, by, pid);
  write(t, by, written, true, pid);
}

std::optional<std::string> Board::text() const {
  for (const PasteboardItem& item : items) {
    for (const PasteboardEntry& entry : item) {
      if (entry.type == kPlainTextType) return entry.data;
    }
  }
  return std::nullopt;
}

Json describeItems(const std::vector<PasteboardItem>& items) {
  static constexpr char kHex[] = "0123456789abcdef";
  Json out = Json::array();
  for (const PasteboardItem& item : items) {
    Json entries = Json::array();
    for (const PasteboardEntry& e : item) {
      if (isValidUtf8(e.data)) {
        entries.push_back({{"type", e.type}, {"text", e.data}});
        continue;
      }
      std::string hex;
      for (unsigned char c : e.data) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
      }
      entries.push_back({{"type", e.type}, {"hex", hex}});
    }
    out.push_back(std::move(entries));
  }
  return out;
}

Json Board::describe() const {
  Json log = Json::array();
  for (const Entry& e : history) {
    Json entry = {{"t", e.t}, {"by", e.by}};
    if (e.by == "application") entry["pid"] = e.pid;
    if (e.clear) {
      entry["clear"] = true;
    } else {
      entry["write"] = describeItems(e.items);
      entry["ok"] = e.ok;
    }
    log.push_back(std::move(entry));
  }
  return {{"items", describeItems(items)}, {"changeCount", changeCount}, {"history", std::move(log)}};
}

std::vector<PasteboardItem> SimPasteboard::items() {
  auto lk = world_.lock();
  return world_.pasteboard.items;
}

int64_t SimPasteboard::clear() {
  auto lk = world_.lock();
  world_.pasteboard.clear(world_.now(), "program");
  return world_.pasteboard.changeCount;
}

bool SimPasteboard::write(const std::vector<PasteboardItem>& items) {
  auto lk = world_.lock();
  Board& board = world_.pasteboard;
  const int64_t call = ++board.writes;
  const bool ok = std::find(board.failing.begin(), board.failing.end(), call) == board.failing.end();
  board.write(world_.now(), "program", items, ok);
  return ok;
}

int64_t SimPasteboard::changeCount() {
  auto lk = world_.lock();
  return world_.pasteboard.changeCount;
}

}  // namespace platform::sim
