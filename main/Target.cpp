#include "main/Target.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "main/Fail.h"
#include "main/Request.h"

namespace tavrin {

Target Target::init(const platform::Json& request) {
  std::optional<std::string> bundle = str(request, "bundle");
  if (!bundle || bundle->empty()) throw Fail("bad_request", "bundle(앱의 번들 id)이 필요하다");
  return Target{std::move(*bundle)};
}

std::string Target::key() const {
  // The root locale, so that the key never depends on the user's language (no Turkish dotless i).
  std::string lower;
  icu::UnicodeString::fromUTF8(bundle).toLower(icu::Locale::getRoot()).toUTF8String(lower);
  return lower;
}

}  // namespace tavrin
