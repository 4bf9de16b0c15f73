// The program with one op more, for the end-to-end tests of the pointer-ready handshake: "point-click"
// announces a click at the request's "x" and "y" in the picked window and delivers it. The shipped
// binary has no such op.
#include <optional>

#include "main/ControlPolicy.h"
#include "main/Pointer.h"
#include "main/Request.h"
#include "main/Targets.h"
#include "main/tavrin-mac.h"

namespace {

using platform::Json;

Json pointClick(const Json& request, const std::optional<tavrin::Target>& target) {
  const tavrin::Targets::App app = tavrin::Targets::app(*target);
  const platform::ax::Element window = tavrin::Targets::pick(*target, request);
  const std::optional<platform::ax::Point> point =
      tavrin::Pointer::before(app.running.pid, window,
                              platform::ax::Point{tavrin::num(request, "x").value_or(0),
                                                  tavrin::num(request, "y").value_or(0)},
                              "click", false);
  tavrin::Pointer::executing(std::nullopt);
  tavrin::Pointer::did(true);
  return {{"point", point ? Json::array({point->x, point->y}) : Json(nullptr)},
          {"delivery", tavrin::ControlPolicy::state().delivery}};
}

}  // namespace

int main(int argc, char** argv) {
  static const tavrin::Dispatcher table =
      tavrin::ops().with({.name = "point-click", .needsTarget = true, .run = pointClick});
  tavrin::start(argc, argv, table);
}
