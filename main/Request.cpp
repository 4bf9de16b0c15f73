#include "main/Request.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tavrin {
namespace {

using platform::Json;

const Json* field(const Json& request, std::string_view key) {
  if (!request.is_object()) return nullptr;
  const auto found = request.find(key);
  return found == request.end() ? nullptr : &*found;
}

// Numbers in requests are written the same everywhere, whatever locale the process runs in.
locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

}  // namespace

std::optional<double> parseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // strtod would skip leading white space; a field that starts with it is not a number.
  switch (text.front()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      return std::nullopt;
  }
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale());
  // A NUL inside the text stops strtod early and so fails here as well.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> str(const Json& request, std::string_view key) {
  const Json* value = field(request, key);
  if (value == nullptr) return std::nullopt;
  switch (value->type()) {
    case Json::value_t::string:
      return *value->get_ptr<const Json::string_t*>();
    case Json::value_t::boolean:
      return std::string(*value->get_ptr<const Json::boolean_t*>() ? "1" : "0");
    case Json::value_t::number_integer:
      return std::to_string(*value->get_ptr<const Json::number_integer_t*>());
    case Json::value_t::number_unsigned:
      return std::to_string(*value->get_ptr<const Json::number_unsigned_t*>());
    case Json::value_t::number_float: {
      const double number = *value->get_ptr<const Json::number_float_t*>();
      if (!std::isfinite(number)) return std::nullopt;
      return numberText(number);
    }
    default:
      return std::nullopt;
  }
}

int wholeNumber(const Json& request, std::string_view key, int fallback, int least) {
  const std::optional<double> value = num(request, key);
  if (!value || std::isnan(*value)) return fallback;
  const double whole = std::trunc(*value);
  if (whole <= least) return least;
  if (whole >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return int(whole);
}

std::optional<double> num(const Json& request, std::string_view key) {
  const Json* value = field(request, key);
  if (value == nullptr) return std::nullopt;
  switch (value->type()) {
    case Json::value_t::string:
      return parseNumber(*value->get_ptr<const Json::string_t*>());
    case Json::value_t::boolean:
      return *value->get_ptr<const Json::boolean_t*>() ? 1.0 : 0.0;
    case Json::value_t::number_integer:
      return static_cast<double>(*value->get_ptr<const Json::number_integer_t*>());
    case Json::value_t::number_unsigned:
      return static_cast<double>(*value->get_ptr<const Json::number_unsigned_t*>());
    case Json::value_t::number_float:
      return *value->get_ptr<const Json::number_float_t*>();
    default:
      return std::nullopt;
  }
}

bool flag(const Json& request, std::string_view key) {
  const Json* value = field(request, key);
  if (value == nullptr) return false;
  switch (value->type()) {
    case Json::value_t::boolean:
      return *value->get_ptr<const Json::boolean_t*>();
    case Json::value_t::number_integer:
      return *value->get_ptr<const Json::number_integer_t*>() != 0;
    case Json::value_t::number_unsigned:
      return *value->get_ptr<const Json::number_unsigned_t*>() != 0;
    case Json::value_t::number_float:
      return *value->get_ptr<const Json::number_float_t*>() != 0.0;
    default:
      return false;
  }
}

std::optional<int64_t> toInt64(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double whole = std::trunc(value);
  // Both bounds are powers of two and exact as doubles; INT64_MAX itself is not, it rounds up
  // to 2^63, which is why the upper bound is exclusive.
  constexpr double LOW = -0x1p63;
  constexpr double HIGH = 0x1p63;
  if (whole < LOW || whole >= HIGH) return std::nullopt;
  return static_cast<int64_t>(whole);
}

std::optional<int64_t> intOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return *value.get_ptr<const Json::number_integer_t*>();
    case Json::value_t::number_unsigned: {
      const uint64_t number = *value.get_ptr<const Json::number_unsigned_t*>();
      if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(number);
    }
    case Json::value_t::number_float: {
      const double number = *value.get_ptr<const Json::number_float_t*>();
      if (std::trunc(number) != number) return std::nullopt;  // also rejects NaN
      return toInt64(number);
    }
    default:
      return std::nullopt;
  }
}

std::string numberText(double value) {
  return platform::formatJsonDouble(value);
}

}  // namespace tavrin
