#include "main/AXAttr.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "main/ControlPolicy.h"
#include "main/InputTrace.h"
#include "main/Request.h"
#include "platform/Platform.h"

namespace tavrin::AXAttr {

namespace ax = platform::ax;

namespace {

ax::Accessibility& platformAX() {
  return platform::current().ax;
}

// One timed attribute read; absent on any error and when the platform had no value to give.
std::optional<Value> read(const Element& element, std::string_view attribute) {
  ax::Result<Value> result =
      InputTrace::ax(attribute, [&] { return platformAX().copyAttribute(element, attribute); });
  if (!result.ok() || result.value.empty()) return std::nullopt;
  return std::move(result.value);
}

// A trace label made of a prefix and a name; built only when the trace is on, because actions
// and writes run in loops.
std::string label(std::string_view prefix, std::string_view name) {
  if (!InputTrace::enabled()) return {};
  std::string text;
  text.reserve(prefix.size() + name.size());
  text.append(prefix).append(name);
  return text;
}

std::string methodName(std::string_view name) {
  std::string method = "ax:";
  method.append(name);
  return method;
}

// The shared tail of perform and set: what the platform's answer means to the method memory and
// to the delivery state.
bool judge(ax::Error error, ax::Error unsupported, const std::string& method) {
  switch (error) {
    case ax::Error::kSuccess:
      return true;
    case ax::Error::kNotImplemented:
      ControlPolicy::reject(method);
      return false;
    case ax::Error::kCannotComplete:
      // Before an attempt was announced nothing can have reached the user's view of the target.
      if (ControlPolicy::state().attempted) ControlPolicy::uncertain();
      return false;
    default:
      if (error == unsupported) ControlPolicy::reject(method);
      return false;
  }
}

}  // namespace

std::optional<Value> get(const Element& element, std::string_view attribute) {
  return read(element, attribute);
}

std::optional<std::string> string(const Element& element, std::string_view attribute) {
  std::optional<Value> value = read(element, attribute);
  if (!value) return std::nullopt;
  return text(*value);
}

std::optional<std::string> text(const Value& value) {
  if (const auto* s = value.get<std::string>()) return *s;
  if (const auto* a = value.get<ax::AttributedText>()) return a->text;
  if (const auto* i = value.get<int64_t>()) return std::to_string(*i);
  if (const auto* d = value.get<double>()) return numberText(*d);
  return std::nullopt;
}

std::optional<double> number(const Value& value) {
  if (const auto* b = value.get<bool>()) return *b ? 1.0 : 0.0;
  if (const auto* i = value.get<int64_t>()) return static_cast<double>(*i);
  if (const auto* d = value.get<double>()) return *d;
  return std::nullopt;
}

std::optional<int64_t> integer(const Value& value) {
  if (const auto* b = value.get<bool>()) return *b ? 1 : 0;
  if (const auto* i = value.get<int64_t>()) return *i;
  if (const auto* d = value.get<double>()) return toInt64(*d);
  return std::nullopt;
}

std::optional<bool> truth(const Value& value) {
  if (const auto* b = value.get<bool>()) return *b;
  if (const auto* i = value.get<int64_t>()) return *i != 0;
  if (const auto* d = value.get<double>()) return *d != 0;
  return std::nullopt;
}

std::optional<bool> boolValue(const Element& element, std::string_view attribute) {
  std::optional<Value> value = read(element, attribute);
  if (!value) return std::nullopt;
  return truth(*value);
}

std::vector<Element> elements(const Element& element, std::string_view attribute) {
  std::vector<Element> result;
  std::optional<Value> value = read(element, attribute);
  if (!value) return result;
  const ax::Array* members = value->get<ax::Array>();
  if (!members) return result;
  result.reserve(members->size());
  for (const Value& member : *members) {
    if (const auto* e = member.get<Element>()) result.push_back(*e);
  }
  return result;
}

std::optional<Element> element(const Element& element, std::string_view attribute) {
  std::optional<Value> value = read(element, attribute);
  if (!value) return std::nullopt;
  if (const auto* e = value->get<Element>()) return *e;
  return std::nullopt;
}

Values many(const Element& element, std::span<const std::string_view> names) {
  std::string label;
  if (InputTrace::enabled()) {
    label = "many:";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) label += ',';
      label += names[i];
    }
  }
  ax::Result<Value> result =
      InputTrace::ax(label, [&] { return platformAX().copyMultipleAttributes(element, names); });
  ax::Array* array = result.ok() ? result.value.get<ax::Array>() : nullptr;
  if (!array) return Values(names.size(), std::nullopt);
  return Values(names.size(), std::move(*array));
}

Values::Values(size_t asked, std::optional<ax::Array> answer) : answered_(answer.has_value()) {
  if (!answer) return;
  values_ = std::move(*answer);
  if (values_.size() > asked) values_.resize(asked);
}

Values::Values(std::span<const std::string_view> names,
               const std::vector<std::pair<std::string_view, Value>>& entries)
    : values_(names.size()), answered_(true) {
  for (const auto& [name, value] : entries) {
    const auto at = std::find(names.begin(), names.end(), name);
    if (at == names.end()) throw std::invalid_argument("no such name in the list: " + std::string(name));
    values_[size_t(at - names.begin())] = value;
  }
}

const Value* Values::operator[](size_t position) const {
  if (position >= values_.size()) return nullptr;
  const Value& value = values_[position];
  // Error markers stand for attributes that failed; an empty value is no value either.
  return value.empty() || value.is<ax::ErrorMarker>() ? nullptr : &value;
}

bool Values::failed(size_t position) const {
  if (!answered_ || position >= values_.size()) return true;
  const ax::ErrorMarker* marker = values_[position].get<ax::ErrorMarker>();
  // Having no such attribute, or no value in it, is an answer; anything else is not.
  return marker && marker->code != ax::Error::kNoValue && marker->code != ax::Error::kAttributeUnsupported;
}

bool Values::empty() const {
  for (size_t i = 0; i < values_.size(); ++i) {
    if ((*this)[i]) return false;
  }
  return true;
}

std::string textOf(const Value* value) {
  if (!value) return {};
  return text(*value).value_or("");
}

bool settable(const Element& element, std::string_view attribute) {
  ax::Result<bool> result = platformAX().isAttributeSettable(element, attribute);
  return result.ok() && result.value;
}

std::vector<std::string> actions(const Element& element) {
  ax::Result<std::vector<std::string>> result = platformAX().copyActionNames(element);
  if (!result.ok()) return {};
  return std::move(result.value);
}

bool perform(const Element& element, std::string_view action) {
  const std::string method = methodName(action);
  if (!ControlPolicy::supports(method)) return false;
  const std::string name = label("perform:", action);
  const ax::Error error = InputTrace::ax(name, [&] { return platformAX().performAction(element, action); });
  return judge(error, ax::Error::kActionUnsupported, method);
}

bool set(const Element& element, std::string_view attribute, const Value& value) {
  const std::string method = methodName(attribute);
  if (!ControlPolicy::supports(method)) return false;
  const std::string name = label("set:", attribute);
  const ax::Error error =
      InputTrace::ax(name, [&] { return platformAX().setAttribute(element, attribute, value); });
  return judge(error, ax::Error::kAttributeUnsupported, method);
}

std::optional<ax::Rect> frame(const Element& element) {
  std::optional<ax::Rect> rect = rawFrame(element);
  // A number that is not finite would spoil every reply it reaches.
  if (!rect || !std::isfinite(rect->origin.x) || !std::isfinite(rect->origin.y) ||
      !std::isfinite(rect->size.width) || !std::isfinite(rect->size.height)) {
    return std::nullopt;
  }
  return rect;
}

std::optional<ax::Rect> rawFrame(const Element& element) {
  std::optional<Value> position = read(element, "AXPosition");
  if (!position) return std::nullopt;
  std::optional<Value> size = read(element, "AXSize");
  if (!size) return std::nullopt;
  const auto* origin = position->get<ax::Point>();
  const auto* extent = size->get<ax::Size>();
  if (!origin || !extent) return std::nullopt;
  return ax::Rect{*origin, *extent};
}

std::optional<pid_t> pid(const Element& element) {
  ax::Result<pid_t> result = platformAX().pidOf(element);
  if (!result.ok()) return std::nullopt;
  return result.value;
}

bool alive(const Element& element) {
  const ax::Error error = platformAX().copyAttribute(element, "AXRole").error;
  return error != ax::Error::kInvalidUIElement && error != ax::Error::kCannotComplete;
}

}  // namespace tavrin::AXAttr
