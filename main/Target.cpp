#include "main/Target.h"

#include "main/Fail.h"
#include "main/Request.h"
#include "main/Text.h"

namespace tavrin {

Target Target::init(const platform::Json& request) {
  std::optional<std::string> bundle = str(request, "bundle");
  if (!bundle || bundle->empty()) throw Fail("bad_request", "bundle(앱의 번들 id)이 필요하다");
  return Target{std::move(*bundle)};
}

std::string Target::key() const {
  return lower(bundle);
}

}  // namespace tavrin
