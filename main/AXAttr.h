// The accessibility access layer: every read, action and write the program makes on another
// application's elements goes through here. It fixes what each platform error means to the rest of
// the program, times calls for the request's trace and consults the method memory before actions
// and writes. Nothing here throws: failures are empty results (absent, empty list, empty
// dictionary, false), and a caller that needs a value makes its own Fail.
//
// No state of its own, so it may be called from any thread; perform and set touch the delivery
// state and the method memory, which belong to the request on the main thread.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Accessibility.h"

namespace tavrin::AXAttr {

using Element = platform::ax::Element;
using Value = platform::ax::Value;

class Values;

// Several attributes in one call, traced as "many:" and the names joined by ",". The values come
// back by position, in the order of `names`; a refused call gives a read without values. Callers
// ask for fixed lists, declared once, and name positions with position().
Values many(const Element& element, std::span<const std::string_view> names);

// A batched read, by position: values[k] is what the k-th name asked gave.
class Values {
 public:
  Values() = default;
  // The platform's answer to a read of `asked` names: one value per name in order, with error
  // markers where a name failed; absent when the call as a whole failed.
  Values(size_t asked, std::optional<platform::ax::Array> answer);
  // A read made by hand: each value at the position of its name in `names`, which must hold it.
  Values(std::span<const std::string_view> names,
         const std::vector<std::pair<std::string_view, Value>>& entries);

  // The value at `position`; null when it had none: no such attribute, no value, or a failure.
  const Value* operator[](size_t position) const;
  // Whether the name at `position` could not be read for another reason than having no such
  // attribute or no value in it: a time-out, a refused call, an element that is gone. Every
  // position, when the call as a whole failed.
  bool failed(size_t position) const;
  // No position holds a value.
  bool empty() const;

 private:
  platform::ax::Array values_;  // no longer than the names asked
  bool answered_ = false;
};

// The position of `name` in `names`, for reading a batched read. A name the list does not hold
// gives no constant, so such a mistake does not compile.
consteval size_t position(std::span<const std::string_view> names, std::string_view name) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  throw "the list does not hold this name";
}

// `names` followed by `more`: a list that extends a shared one keeps the shared positions.
template <size_t N, size_t M>
constexpr std::array<std::string_view, N + M> extended(const std::string_view (&names)[N],
                                                       const std::string_view (&more)[M]) {
  std::array<std::string_view, N + M> all{};
  for (size_t i = 0; i < N; ++i) all[i] = names[i];
  for (size_t i = 0; i < M; ++i) all[N + i] = more[i];
  return all;
}

// The text of a value read by position: text() of it, or empty when there is none.
std::string textOf(const Value* value);

// The raw value of `attribute`, or absent on any error or when there is no value.
std::optional<Value> get(const Element& element, std::string_view attribute);

// `attribute` converted by text().
std::optional<std::string> string(const Element& element, std::string_view attribute);

// Text of a value: text as is, the characters of attributed text, the decimal text of an integer
// or double; absent for booleans and everything else.
std::optional<std::string> text(const Value& value);

// A number as a double; booleans count as 0 and 1; absent for any other value.
std::optional<double> number(const Value& value);

// A number truncated toward zero; booleans count as 0 and 1; absent for any other value and for a
// double that is not finite or does not fit, which therefore equals no particular integer.
std::optional<int64_t> integer(const Value& value);

// The truth value of a number: true when it is not zero (booleans as they are); absent for any
// other value.
std::optional<bool> truth(const Value& value);

// truth() of `attribute`. Named so because `bool` cannot name a function.
std::optional<bool> boolValue(const Element& element, std::string_view attribute);

// The members of an array `attribute` that are elements; empty for any other value. Members of
// other types are dropped rather than trusted.
std::vector<Element> elements(const Element& element, std::string_view attribute);

// The element in `attribute`, or absent when it holds anything else (an array included).
std::optional<Element> element(const Element& element, std::string_view attribute);

// Whether `attribute` may be written; false on any error. Not traced.
bool settable(const Element& element, std::string_view attribute);

// The element's action names; empty on any error. Not traced.
std::vector<std::string> actions(const Element& element);

// Performs `action`; true only when it ran without error. Refused without a platform call while
// the method memory holds a recent failure of "ax:" + action on the current control; a control
// that does not support the action is remembered there; an application that did not answer after
// an announced input attempt makes the delivery uncertain.
bool perform(const Element& element, std::string_view action);

// Writes `value` into `attribute`, with the same rules as perform for "ax:" + attribute.
bool set(const Element& element, std::string_view attribute, const Value& value);

// Origin and size in global screen points (top-left origin of the main display); absent when
// either cannot be read, is of another kind, or holds a number that is not finite.
std::optional<platform::ax::Rect> frame(const Element& element);

// The same reads as frame(), with numbers that are not finite kept: for rules that treat a frame
// that reads but is unusable otherwise than one that does not read.
std::optional<platform::ax::Rect> rawFrame(const Element& element);

// The process the element belongs to, answered from the handle without asking the application;
// absent when the element is gone or is the system-wide element. Not traced.
std::optional<pid_t> pid(const Element& element);

// False exactly when the element no longer exists or its application does not answer; an element
// without a role still counts as alive. Not traced.
bool alive(const Element& element);

}  // namespace tavrin::AXAttr
