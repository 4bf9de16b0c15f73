#include "platform/Scripting.h"

#include <charconv>
#include <cstring>

namespace platform::script {

std::string codeText(Code c) {
  return std::string{char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
}

std::optional<Code> codeOf(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  return Code(uint8_t(text[0])) << 24 | Code(uint8_t(text[1])) << 16 | Code(uint8_t(text[2])) << 8 |
         Code(uint8_t(text[3]));
}

Descriptor pidAddress(pid_t pid) {
  const int32_t value = pid;
  std::string data(sizeof value, '\0');
  std::memcpy(data.data(), &value, sizeof value);
  return {kPid, std::move(data)};
}

Descriptor serialAddress(uint64_t serial) {
  std::string data(sizeof serial, '\0');
  std::memcpy(data.data(), &serial, sizeof serial);
  return {kSerial, std::move(data)};
}

std::optional<pid_t> pidOf(const Descriptor& d) {
  int32_t value = 0;
  if (d.type != kPid || d.data.size() != sizeof value) return std::nullopt;
  std::memcpy(&value, d.data.data(), sizeof value);
  return pid_t(value);
}

namespace {

const Value* find(const std::vector<std::pair<Code, Value>>& parameters, Code key) {
  for (const auto& [k, v] : parameters) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Reals as the language writes them: the shortest text that reads back the same, always with a
// fraction, and an exponent in capitals with its sign ("2.0", "0.1", "1.0E+20").
std::string realText(double x) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  const size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  if (mantissa.find_first_of(".ni") == std::string::npos) mantissa += ".0";
  if (e == std::string::npos) return mantissa;
  std::string exponent = text.substr(e + 1);
  const char sign = exponent[0] == '-' ? '-' : '+';
  const size_t digits = exponent.find_first_not_of("+-0");
  return mantissa + "E" + sign + (digits == std::string::npos ? "0" : exponent.substr(digits));
}

void write(std::string& out, const Value& value, bool quoted);

void writeStep(std::string& out, const Step& step) {
  switch (step.form) {
    case Step::Form::kProperty:
      out += step.term;
      return;
    case Step::Form::kEvery:
      out += "every " + step.term;
      return;
    case Step::Form::kIndex:
      out += step.term + " " + std::to_string(step.index);
      return;
    case Step::Form::kId:
      out += step.term + " id " + std::to_string(step.index);
      return;
    case Step::Form::kName:
      out += step.term + " ";
      write(out, Value(step.name), true);
      return;
  }
}

void write(std::string& out, const Value& value, bool quoted) {
  if (const bool* b = value.get<bool>()) {
    out += *b ? "true" : "false";
  } else if (const int64_t* i = value.get<int64_t>()) {
    out += std::to_string(*i);
  } else if (const double* d = value.get<double>()) {
    out += realText(*d);
  } else if (const std::string* s = value.get<std::string>()) {
    if (!quoted) {
      out += *s;
      return;
    }
    out += '"';
    for (char c : *s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  } else if (const List* list = value.get<List>()) {
    out += '{';
    for (size_t k = 0; k < list->size(); ++k) {
      if (k) out += ", ";
      write(out, (*list)[k], true);
    }
    out += '}';
  } else if (const Record* record = value.get<Record>()) {
    out += '{';
    for (size_t k = 0; k < record->size(); ++k) {
      if (k) out += ", ";
      out += (*record)[k].first + ":";
      write(out, (*record)[k].second, true);
    }
    out += '}';
  } else if (const Reference* ref = value.get<Reference>()) {
    // Innermost first, as the source names it.
    for (size_t k = ref->path.size(); k-- > 0;) {
      writeStep(out, ref->path[k]);
      if (k) out += " of ";
    }
  } else if (quoted) {
    out += "missing value";
  }
}

}  // namespace

std::string resultText(const Value& value) {
  std::string out;
  write(out, value, false);
  return out;
}

std::string literal(const Value& value) {
  std::string out;
  write(out, value, true);
  return out;
}

const Value* Event::parameter(Code key) const {
  return find(parameters, key);
}

std::optional<Descriptor> Event::attribute(Code key) const {
  if (key != kAddress) return std::nullopt;
  return address;
}

const Value* Reply::parameter(Code key) const {
  return find(parameters, key);
}

}  // namespace platform::script
