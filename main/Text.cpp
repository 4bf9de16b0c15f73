#include "main/Text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "main/NameTable.h"
#include "main/Request.h"
#include "platform/Characters.h"
#include "platform/Utf8.h"

namespace tavrin {

namespace ax = platform::ax;

namespace {

// ---- Role words ----

struct Word {
  std::string_view name;
  std::string_view word;
};

constexpr Word SUBROLE_WORDS[] = {
    {"AXTabButton", "탭"},
    {"AXSearchField", "입력칸"},
    {"AXSecureTextField", "입력칸"},
};

constexpr Word ROLE_WORDS[] = {
    {"AXButton", "버튼"},
    {"AXMenuButton", "버튼"},
    {"AXCheckBox", "체크"},
    {"AXRadioButton", "선택"},
    {"AXPopUpButton", "고르개"},
    {"AXComboBox", "고르개"},
    {"AXTextField", "입력칸"},
    {"AXTextArea", "입력칸"},
    {"AXLink", "링크"},
    {"AXMenuItem", "메뉴"},
    {"AXMenuBarItem", "메뉴"},
    {"AXRow", "항목"},
    {"AXCell", "칸"},
    {"AXSlider", "슬라이더"},
    {"AXIncrementor", "숫자칸"},
    {"AXDisclosureTriangle", "펼침 단추"},
    {"AXTabGroup", "탭 묶음"},
    {"AXList", "목록"},
    {"AXTable", "표"},
    {"AXOutline", "나무"},
    {"AXStaticText", "글"},
    {"AXImage", "그림"},
    {"AXGroup", "묶음"},
    {"AXScrollArea", "판"},
    {"AXWindow", "창"},
    {"AXToolbar", "도구 막대"},
    {"AXWebArea", "문서"},
};

constexpr auto SUBROLE_NAMES =
    NameTable<std::size(SUBROLE_WORDS)>::of(SUBROLE_WORDS, [](const Word& w) { return w.name; });
constexpr auto ROLE_NAMES =
    NameTable<std::size(ROLE_WORDS)>::of(ROLE_WORDS, [](const Word& w) { return w.name; });

constexpr std::string_view OTHER_ROLE = "누를 것";

// ---- State words ----

// The attribute's value as a number or truth value; absent when missing or of another kind.
std::optional<double> numberOf(const ax::Value* value) {
  return value ? AXAttr::number(*value) : std::nullopt;
}

std::optional<bool> truthOf(const ax::Value* value) {
  return value ? AXAttr::truth(*value) : std::nullopt;
}

constexpr std::string_view JOINER = " · ";

// ---- Text ----

// The code point ending at byte `end` (negative when ill-formed) and where it starts.
UChar32 decodeBefore(std::string_view text, size_t end, size_t& start) {
  if (platform::utf8Bytes(text)[end - 1] < 0x80) {
    start = end - 1;
    return platform::utf8Bytes(text)[end - 1];
  }
  const size_t base = end >= 4 ? end - 4 : 0;
  int32_t i = static_cast<int32_t>(end - base);
  UChar32 c;
  U8_PREV(platform::utf8Bytes(text) + base, 0, i, c);
  start = base + static_cast<size_t>(i);
  return c;
}

// Both answer ASCII, most of what they are asked, as ICU would, without asking it.
bool isSpace(UChar32 c) {
  if (c >= 0 && c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return c >= 0 && u_isUWhiteSpace(c);
}

bool isBlank(UChar32 c) {
  if (c >= 0 && c < 0x80) return c == '\t' || c == ' ';
  return c == '\t' || (c >= 0 && u_charType(c) == U_SPACE_SEPARATOR);
}

// `text` without the code points at its ends for which `strip` holds.
std::string_view trimmed(std::string_view text, bool (*strip)(UChar32)) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next;
    if (!strip(platform::decodeUtf8At(text, begin, next))) break;
    begin = next;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start;
    if (!strip(decodeBefore(text, end, start))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// A code point whose lower-case form is itself or, for ASCII letters, the plain ASCII mapping.
bool caseFree(UChar32 c) {
  if (c < 0x80) return c >= 0;
  return (c >= 0xA0 && c < 0xC0)           // Latin-1 signs and punctuation
         || (c >= 0x1100 && c < 0x1200)    // Hangul jamo
         || (c >= 0x2000 && c < 0x2070)    // general punctuation
         || (c >= 0x2190 && c < 0x2400)    // arrows and the keyboard's symbols
         || (c >= 0x3000 && c < 0x3100)    // CJK punctuation and kana
         || (c >= 0x3130 && c < 0x3190)    // Hangul compatibility jamo
         || (c >= 0x4E00 && c <= 0x9FFF)   // CJK ideographs
         || (c >= 0xAC00 && c <= 0xD7A3);  // Hangul syllables
}

// Hands `visit` each user-perceived character of `text` in order.
template <class F>
void eachCharacter(std::string_view text, F&& visit) {
  icu::BreakIterator* breaks = platform::characterBreaks(text);
  if (!breaks) {
    // Without the break iterator, code points are the closest characters there are.
    for (size_t at = 0, next; at < text.size(); at = next) {
      platform::decodeUtf8At(text, at, next);
      visit(text.substr(at, next - at));
    }
    return;
  }
  int32_t begin = breaks->first();
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; begin = end, end = breaks->next()) {
    visit(text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin)));
  }
}

}  // namespace

std::string roleName(std::string_view role, std::string_view subrole) {
  if (const std::optional<size_t> at = SUBROLE_NAMES.find(subrole))
    return std::string(SUBROLE_WORDS[*at].word);
  if (const std::optional<size_t> at = ROLE_NAMES.find(role)) return std::string(ROLE_WORDS[*at].word);
  return std::string(OTHER_ROLE);
}

std::string stateOf(const AXAttr::Values& attributes, std::string_view role) {
  constexpr size_t VALUE = AXAttr::position(BASIC, "AXValue");
  constexpr size_t ENABLED = AXAttr::position(BASIC, "AXEnabled");
  constexpr size_t SELECTED = AXAttr::position(BASIC, "AXSelected");
  constexpr size_t EXPANDED = AXAttr::position(BASIC, "AXExpanded");
  constexpr size_t MIN_VALUE = AXAttr::position(BASIC, "AXMinValue");
  constexpr size_t MAX_VALUE = AXAttr::position(BASIC, "AXMaxValue");
  constexpr size_t MARK = AXAttr::position(BASIC, "AXMenuItemMarkChar");
  std::string words;
  auto add = [&words](std::string_view word) {
    if (!words.empty()) words += JOINER;
    words += word;
  };
  if (attributes.empty()) return words;

  if (truthOf(attributes[ENABLED]) == false) add("사용 불가");

  const ax::Value* value = attributes[VALUE];
  const bool numeric = value && value->isNumber();
  if (role == "AXCheckBox" && numeric) {
    const std::optional<int64_t> v = AXAttr::integer(*value);
    add(v == 1 ? "켜짐" : v == 2 ? "일부" : "꺼짐");
  }
  if (role == "AXRadioButton" && numeric && AXAttr::integer(*value) == 1) add("선택됨");
  if (role == "AXMenuItem") {
    const ax::Value* mark = attributes[MARK];
    if (mark) {
      std::optional<std::string> text = AXAttr::text(*mark);
      if (text && !text->empty()) add("켜짐");
    }
  }
  if (role != "AXRadioButton" && truthOf(attributes[SELECTED]) == true) add("선택됨");
  if (std::optional<bool> expanded = truthOf(attributes[EXPANDED])) {
    add(*expanded ? "펼침" : "접힘");
  }
  if ((role == "AXSlider" || role == "AXIncrementor" || role == "AXProgressIndicator") && numeric) {
    std::string word = "값 " + fmt(*numberOf(value));
    const std::optional<double> low = numberOf(attributes[MIN_VALUE]);
    const std::optional<double> high = numberOf(attributes[MAX_VALUE]);
    if (low && high) word += " (" + fmt(*low) + "~" + fmt(*high) + ")";
    add(word);
  }
  return words;
}

std::string clean(std::optional<std::string_view> text) {
  if (!text) return {};
  const std::string_view kept = trimmed(*text, isSpace);
  std::string result;
  result.reserve(kept.size());
  for (char c : kept) {
    if (c != '\r') result += c;
  }
  return result;
}

std::string cleaned(const AXAttr::Value* value) {
  if (!value) return {};
  // Most values are plain text: cleaned where they lie rather than copied first.
  if (const std::string* text = value->get<std::string>()) return clean(*text);
  return clean(AXAttr::text(*value));
}

std::string_view trimWhite(std::string_view text) {
  return trimmed(text, isSpace);
}

std::vector<std::pair<size_t, size_t>> words(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !iterator) return out;
  UText u = UTEXT_INITIALIZER;
  utext_openUTF8(&u, text.data(), static_cast<int64_t>(text.size()), &status);
  iterator->setText(&u, status);
  if (U_SUCCESS(status)) {
    int32_t begin = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; begin = end, end = iterator->next()) {
      // Runs of spaces and punctuation are boundaries' fillers, not words.
      if (iterator->getRuleStatus() != UBRK_WORD_NONE) out.emplace_back(size_t(begin), size_t(end));
    }
  }
  utext_close(&u);
  return out;
}

std::string firstCharacters(std::string_view text, std::size_t limit) {
  return std::string(text.substr(0, platform::characterCut(text, limit)));
}

std::string_view trimSpaces(std::string_view text) {
  return trimmed(text, isBlank);
}

std::string_view bareRef(std::string_view text) {
  auto strip = [](char c) { return c == '[' || c == ']' || c == ' '; };
  while (!text.empty() && strip(text.front())) text.remove_prefix(1);
  while (!text.empty() && strip(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  // Finds lower-case every line of a listing: text whose only letters with case are ASCII ones,
  // as Korean text is, is mapped here without ICU.
  bool simple = true;
  for (size_t at = 0; simple && at < text.size();) {
    size_t next;
    simple = caseFree(platform::decodeUtf8At(text, at, next));
    at = next;
  }
  if (simple) {
    std::string result(text);
    for (char& c : result) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return result;
  }
  std::string result;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(result);
  return result;
}

std::string upper(std::string_view text) {
  std::string result;
  icu::UnicodeString::fromUTF8(text).toUpper(icu::Locale::getRoot()).toUTF8String(result);
  return result;
}

std::string caseless(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  if (U_SUCCESS(status)) s = nfd->normalize(s, status);
  s.foldCase(U_FOLD_CASE_DEFAULT);
  if (U_SUCCESS(status)) s = nfc->normalize(s, status);
  std::string result;
  s.toUTF8String(result);
  return result;
}

std::size_t characters(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); ++count) {
    size_t next;
    if (!platform::standsAlone(platform::decodeUtf8At(text, at, next))) {
      icu::BreakIterator* breaks = platform::characterBreaks(text);
      count = 0;
      if (!breaks) {
        // Without the break iterator, code points are the closest count there is.
        for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return count;
      }
      breaks->first();
      while (breaks->next() != icu::BreakIterator::DONE) ++count;
      return count;
    }
    at = next;
  }
  return count;
}

std::size_t countCharacters(std::string_view text, bool (*counted)(std::string_view character)) {
  std::size_t count = 0;
  eachCharacter(text, [&](std::string_view character) { count += counted(character); });
  return count;
}

std::vector<std::string_view> characterList(std::string_view text) {
  std::vector<std::string_view> out;
  eachCharacter(text, [&](std::string_view character) { out.push_back(character); });
  return out;
}

std::string fmt(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (x == std::trunc(x)) {
    if (std::optional<int64_t> whole = toInt64(x)) return std::to_string(*whole);
  }
  // Integral values past int64_t print all their digits; a double has at most 309 of them.
  char buffer[400];
  const int precision = x == std::trunc(x) ? 0 : 2;
  const std::to_chars_result end =
      std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, precision);
  return std::string(buffer, end.ptr);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  size_t size = parts.empty() ? 0 : separator.size() * (parts.size() - 1);
  for (const std::string& part : parts) size += part.size();
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string withoutSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t next;
    const UChar32 c = platform::decodeUtf8At(text, at, next);
    if (!isSpace(c)) out.append(text.substr(at, next - at));
    at = next;
  }
  return out;
}

}  // namespace tavrin
