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

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Accessibility.h"

namespace tavrin::AXAttr {

using Element = platform::ax::Element;
using Value = platform::ax::Value;

class Values;

// Several attributes in one call, traced as "many:" and the names joined by ",". Names the element
// lacks are missing from the result; a refused call gives the empty dictionary.
Values many(const Element& element, const std::vector<std::string>& attributes);

// many(), also naming in `failed` (when given) each asked attribute that could not be read for
// another reason than having no such attribute or no value in it: a time-out, a refused call, an
// element that is gone. Every name when the call as a whole failed.
Values many(const Element& element, const std::vector<std::string>& attributes, std::vector<std::string>* failed);

// A batched read: attribute names with their raw values, only for attributes that have one. A
// read asks for a few names, and a listing makes one per element, so a short list beats a map.
class Values {
 public:
  using Entry = std::pair<std::string, Value>;
  Values() = default;
  Values(std::initializer_list<Entry> entries);

  // The value of `name`; null when it had none.
  const Value* find(std::string_view name) const;
  // The value of `name`, added empty when it had none.
  Value& operator[](std::string_view name);
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  // The same names with the same values, in any order.
  friend bool operator==(const Values& a, const Values& b);

 private:
  friend Values many(const Element& element, const std::vector<std::string>& attributes,
                     std::vector<std::string>* failed);
  std::vector<Entry> entries_;
};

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
