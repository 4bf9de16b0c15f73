#include "main/Ops.h"

#include "main/Access.h"
#include "main/Fail.h"
#include "platform/Platform.h"

namespace tavrin {

using platform::Json;

namespace {

// Neither check prompts: the host asks this to show the user what is missing.
Json ping(const Json&, const std::optional<Target>&) {
  platform::Platform& p = platform::current();
  Json result(Json::value_t::object);
  result["screen"] = p.permissions.screenCapturePreflight();
  result["trusted"] = p.ax.isProcessTrusted();
  result["version"] = VERSION;
  return result;
}

}  // namespace

Json Dispatcher::dispatch(const Json& request, const std::string& op) const {
  for (const Op& row : table_) {
    if (row.name != op) continue;
    std::optional<Target> target;
    if (row.needsTarget) target = Target::init(request);
    if (row.needsAccess) Access::require();
    return row.run(request, target);
  }
  throw Fail("bad_request", "모르는 요청이다: " + op);
}

const Dispatcher& ops() {
  // Rows stand in the order of comparison; each op joins at its place as it is built.
  static const Dispatcher table({
      {.name = "ping", .run = ping},
  });
  return table;
}

Json dispatch(const Json& request, const std::string& op) {
  return ops().dispatch(request, op);
}

}  // namespace tavrin
