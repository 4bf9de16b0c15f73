#include "main/Env.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::Env {

namespace {

// How long the front application may take to name its focused window.
constexpr float FOCUS_TIMEOUT = 1.0f;
// A window this close to a display's bounds on every side fills it.
constexpr double SAME_BOUNDS = 1;
// The most displays the platform reports.
constexpr size_t MAX_DISPLAYS = 16;

const icu::RegexPattern& pattern() {
  static const std::unique_ptr<icu::RegexPattern> compiled = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(icu::StringPiece(SHARE.data(), int32_t(SHARE.size()))),
        UREGEX_CASE_INSENSITIVE, where, status));
    if (U_FAILURE(status) || !p) {
      // A constant that does not compile is a fault of this program, not of the moment.
      std::fprintf(stderr, "Env: the sharing pattern does not compile: %s\n", u_errorName(status));
      std::abort();
    }
    return p;
  }();
  return *compiled;
}

bool fills(const platform::WindowInfo& w, const platform::DisplayInfo& d) {
  return std::fabs(*w.x - d.x) < SAME_BOUNDS && std::fabs(*w.y - d.y) < SAME_BOUNDS &&
         std::fabs(*w.width - d.width) < SAME_BOUNDS && std::fabs(*w.height - d.height) < SAME_BOUNDS;
}

}  // namespace

bool sharingTitle(std::string_view title) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), int32_t(title.size())));
  std::unique_ptr<icu::RegexMatcher> matcher(pattern().matcher(text, status));
  return U_SUCCESS(status) && matcher && matcher->find(status) && U_SUCCESS(status);
}

platform::Json read() {
  platform::Platform& p = platform::current();
  const std::vector<platform::WindowInfo> windows =
      p.windows.windowList(platform::kWindowListOnScreenOnly | platform::kWindowListExcludeDesktopElements, 0);
  const pid_t front = Actions::frontmost().value_or(0);

  bool fullscreen = false;
  if (front > 0) {
    const platform::ax::Element app = p.ax.applicationElement(front);
    p.ax.setMessagingTimeout(app, FOCUS_TIMEOUT);
    if (const std::optional<platform::ax::Element> focused = AXAttr::element(app, "AXFocusedWindow")) {
      fullscreen = AXAttr::boolValue(*focused, "AXFullScreen").value_or(false);
    }
  }

  const pid_t parent = p.process.parentPid(), self = p.process.pid();
  std::optional<std::string> sharing;
  if (!windows.empty()) {
    std::vector<platform::DisplayInfo> displays = p.windows.displays();
    if (displays.size() > MAX_DISPLAYS) displays.resize(MAX_DISPLAYS);
    for (const platform::WindowInfo& w : windows) {
      const pid_t pid = w.ownerPid.value_or(0);
      // The host's and this program's own windows say nothing about the user's screen.
      if (pid == parent || pid == self) continue;
      // Without a front application no window is its window.
      if (front > 0 && pid == front && !fullscreen && w.x && w.y && w.width && w.height) {
        for (const platform::DisplayInfo& d : displays) fullscreen = fullscreen || fills(w, d);
      }
      if (!sharing) {
        const std::string title = w.name.value_or("");
        if (!title.empty() && sharingTitle(title)) sharing = w.ownerName.value_or("");
      }
    }
  }

  std::string bundle;
  if (front > 0) {
    if (const std::optional<platform::RunningApp> app = Targets::byPid(front)) bundle = app->bundleId.value_or("");
  }
  return {{"fullscreen", fullscreen}, {"sharing", sharing ? platform::Json(*sharing) : platform::Json(nullptr)},
          {"front", bundle}};
}

}  // namespace tavrin::Env
