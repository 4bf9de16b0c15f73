#include "platform/Input.h"

#include <algorithm>
#include <cmath>

namespace platform::input {

Event::FieldValue* Event::find(uint32_t field) {
  auto it = std::lower_bound(fields_.begin(), fields_.end(), field,
                             [](const FieldValue& f, uint32_t n) { return f.field < n; });
  if (it != fields_.end() && it->field == field) return &*it;
  return &*fields_.insert(it, FieldValue{field, false, 0, 0});
}

int64_t Event::integer(uint32_t field) const {
  for (const FieldValue& f : fields_) {
    if (f.field == field) return f.integer;
  }
  return 0;
}

double Event::real(uint32_t field) const {
  for (const FieldValue& f : fields_) {
    if (f.field == field) return f.value;
  }
  return 0;
}

void Event::setInteger(uint32_t field, int64_t value) {
  *find(field) = FieldValue{field, false, value, double(value)};
}

void Event::setReal(uint32_t field, double value) {
  // The integer view truncates, and stays 0 where a double has no integer to give.
  int64_t whole = 0;
  if (std::isfinite(value) && std::fabs(value) < 9.2e18) whole = int64_t(value);
  *find(field) = FieldValue{field, true, whole, value};
}

}  // namespace platform::input
