#include "platform/Scripting.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/Characters.h"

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

void write(CappedText& out, const Value& value, bool quoted);

// `text` between double quotes, each double quote and backslash in it after a backslash.
void writeQuoted(CappedText& out, std::string_view text) {
  out.put("\"");
  size_t plain = 0;
  for (size_t k = 0; k < text.size() && out.whole(); ++k) {
    if (text[k] != '"' && text[k] != '\\') continue;
    out.put(text.substr(plain, k - plain));
    out.put(text[k] == '"' ? "\\\"" : "\\\\");
    plain = k + 1;
  }
  out.put(text.substr(plain));
  out.put("\"");
}

void writeStep(CappedText& out, const Step& step) {
  switch (step.form) {
    case Step::Form::kProperty:
      out.put(step.term);
      return;
    case Step::Form::kEvery:
      out.put("every ");
      out.put(step.term);
      return;
    case Step::Form::kIndex:
      out.put(step.term);
      out.put(" ");
      out.put(std::to_string(step.index));
      return;
    case Step::Form::kId:
      out.put(step.term);
      out.put(" id ");
      out.put(std::to_string(step.index));
      return;
    case Step::Form::kName:
      out.put(step.term);
      out.put(" ");
      writeQuoted(out, step.name);
      return;
  }
}

// Every loop stops as soon as `out` has passed its limit.
void write(CappedText& out, const Value& value, bool quoted) {
  if (const bool* b = value.get<bool>()) {
    out.put(*b ? "true" : "false");
  } else if (const int64_t* i = value.get<int64_t>()) {
    out.put(std::to_string(*i));
  } else if (const double* d = value.get<double>()) {
    out.put(realText(*d));
  } else if (const std::string* s = value.get<std::string>()) {
    if (quoted) {
      writeQuoted(out, *s);
    } else {
      out.put(*s);
    }
  } else if (const List* list = value.get<List>()) {
    out.put("{");
    for (size_t k = 0; k < list->size() && out.whole(); ++k) {
      if (k) out.put(", ");
      write(out, (*list)[k], true);
    }
    out.put("}");
  } else if (const Record* record = value.get<Record>()) {
    out.put("{");
    for (size_t k = 0; k < record->size() && out.whole(); ++k) {
      if (k) out.put(", ");
      out.put((*record)[k].first);
      out.put(":");
      write(out, (*record)[k].second, true);
    }
    out.put("}");
  } else if (const Reference* ref = value.get<Reference>()) {
    // Innermost first, as the source names it.
    for (size_t k = ref->path.size(); k-- > 0 && out.whole();) {
      writeStep(out, ref->path[k]);
      if (k) out.put(" of ");
    }
  } else if (quoted) {
    out.put("missing value");
  }
}

}  // namespace

void writeResultText(CappedText& out, const Value& value) {
  write(out, value, false);
}

void writeLiteral(CappedText& out, const Value& value) {
  write(out, value, true);
}

std::string literalExcerpt(const Value& value) {
  CappedText out(kExcerptBytes);
  writeLiteral(out, value);
  return excerpt(out.text());
}

std::string literal(const Value& value) {
  CappedText out(SIZE_MAX);
  writeLiteral(out, value);
  return out.take();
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
