// Recognised screen text and its refs: the lines the platform's text recognition reads in a
// window's picture, each named by a screen-text ref ([o12]) that holds only while the window and
// the text at that place stay as they were. Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/Target.h"
#include "platform/Accessibility.h"
#include "platform/Recognition.h"

namespace tavrin::Ocr {

// The widest picture handed to recognition, in pixels.
inline constexpr int MAX_WIDTH = 1800;
// Recognitions kept for pictures seen again: enough for a few windows read in turn.
inline constexpr size_t KEPT_RECOGNITIONS = 4;

// One recognised line: its cleaned text, never empty, and its rectangle in points of the window,
// origin at the window's top-left corner, y downward.
struct Line {
  std::string text;
  platform::ax::Rect rect;
};

// What a screen-text ref named when it was issued. Never changed afterwards.
struct Ref {
  std::string text;
  platform::ax::Rect rect;
  platform::ax::Size size;  // the window's size then
  platform::ax::Element win;
};

struct State {
  // By Target.key, then by id ("o12"); each naming replaces an application's table.
  std::map<std::string, std::map<std::string, std::shared_ptr<const Ref>>, std::less<>> refs;
  // By Target.key: the next number; absent means 1. Only grows.
  std::map<std::string, int64_t, std::less<>> next;
  // The last recognitions, newest first, each by the digest of the picture, the request and the
  // recogniser that read it. A window often stands unchanged between a read and the use of its
  // refs, and the engine takes seconds over what the digest takes milliseconds.
  struct Recognition {
    int64_t digest = 0;
    std::vector<platform::Observation> lines;
  };
  std::deque<Recognition> recent;
};

// Main thread only. Tests start clean with `state() = {}`.
State& state();

// The lines of `window` in reading order: rows top to bottom, each left to right. Throws Fail
// "not_found" for a window without number or size, the capture's failures, and "failed" when
// recognition fails. A picture recognised lately, pixel for pixel, is not recognised again; a
// failed recognition is not kept.
std::vector<Line> read(const platform::ax::Element& window);

// Orders lines as they are read: a line whose top lies less than 4 points from another's is on
// its row and read by its left edge. Stable; the rule chains along a slanted row, so the order
// of such a chain is what a merge of the halves gives.
void readingOrder(std::vector<Line>& lines);

// A ref for each line, reusing the ref of a line seen at the same place in the same window of the
// same size, a new number otherwise. Empty, and nothing changed, when the window's frame cannot be
// read.
std::vector<std::pair<std::string, Line>> name(const Target& target, const platform::ax::Element& window,
                                               const std::vector<Line>& lines);

// Whether a request's "ref" names a screen-text ref: after "[", "]" and spaces are taken from both
// ends and the text is lower-cased, an "o" followed by a decimal integer (an optional sign, then
// digits) within 64 bits. [O7], o7 and " o7 " are refs; o, o7x and e3 are not; nothing is not.
bool isRef(std::optional<std::string_view> text);

struct Found {
  platform::ax::Element window;
  platform::ax::Point point;  // global screen points
  std::string text;           // the line as recognised now
};

// The current centre of a screen-text ref's line, after recognising its window again. Throws Fail
// "stale_ref" when the ref is unknown, its window closed or resized, or its line moved, changed
// or became ambiguous; and the failures of read(). Never changes the tables.
Found point(const Target& target, std::string_view ref);

}  // namespace tavrin::Ocr
