#include "main/Launch.h"

#include <cctype>
#include <filesystem>
#include <memory>

#include "main/AXAttr.h"
#include "main/Actions.h"
#include "main/Background.h"
#include "main/Fail.h"
#include "main/InputTrace.h"
#include "main/Pointer.h"
#include "main/Targets.h"
#include "platform/Platform.h"

namespace tavrin::Launch {

using platform::RunningApp;

namespace {

// Written only on the main thread, by the block the completion posts; a completion that comes
// after the op has returned still has its record to write into.
struct Completion {
  std::optional<RunningApp> app;
  std::optional<std::string> error;
  bool done = false;
};

std::optional<RunningApp> front() {
  if (const std::optional<pid_t> pid = Actions::frontPid()) {
    if (std::optional<RunningApp> app = Targets::byPid(*pid)) return app;
  }
  return platform::current().workspace.frontmostApplication();
}

bool isTarget(const std::optional<RunningApp>& app, const Target& target) {
  return app && app->bundleId == target.bundle;
}

bool hasScheme(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (size_t i = 1; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  // A URL parser refuses blanks and control characters; such a text is a path.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::string percentEncoded(const std::string& path) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string documentURL(const std::string& text) {
  if (hasScheme(text)) return text;
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(text, ec);
  if (ec) path = text;
  return "file://" + percentEncoded(path.string());
}

platform::Json open(const Target& target, const std::optional<std::string>& document) {
  platform::Platform& p = platform::current();
  const std::optional<std::string> location = Targets::location(target);
  if (!location) throw Fail("not_found", "실행할 앱을 찾지 못했다");

  std::optional<RunningApp> owner = front();
  if (!owner) {
    InputTrace::mark("launch.owner_unknown");
  } else if (owner->bundleId == target.bundle) {
    InputTrace::mark("launch.already_front");
  } else {
    InputTrace::mark("launch.owner_known");
  }
  platform::Json baseline = Pointer::hands();

  auto record = std::make_shared<Completion>();
  platform::OpenCompletion completion = [record, &loop = p.runtime.mainLoop()](platform::OpenResult result) {
    loop.perform([record, result = std::move(result)] {
      record->app = result.app;
      record->error = result.error;
      record->done = true;
    });
  };
  const platform::OpenConfiguration configuration{.activates = false};
  if (document) {
    p.opening.openURLs({documentURL(*document)}, *location, configuration, std::move(completion));
  } else {
    p.opening.openApplication(*location, configuration, std::move(completion));
  }

  const double deadline = p.runtime.uptime() + DEADLINE;
  std::optional<double> completedAt, lastGiveBack;
  bool userActed = false, focusRestored = false;
  // A give-back is told by the next look at the front: a call the owner accepts may still leave
  // the target in front.
  struct GiveBack {
    pid_t owner;
    bool wrote;  // by a write of AXFrontmost, else by activation
    double at;
  };
  std::optional<GiveBack> unseen;
  // An owner that took the write and stayed behind is not written to again in this launch; one
  // that took the activation too is left alone until the target leaves the front, so the passes
  // do not go on asking in vain.
  std::optional<pid_t> ignoresWrites;
  bool ignored = false;
  while (true) {
    p.runtime.currentLoop().runOnce({.seconds = PASS, .returnAfterSourceHandled = false});
    const std::optional<RunningApp> now = front();
    const platform::Json h = Pointer::hands();
    if (unseen) {
      // The reply tells whether the last attempt worked: a later failure leaves the target in
      // front, and an earlier success must not hide that.
      focusRestored = now && now->pid == unseen->owner;
      if (focusRestored) {
        lastGiveBack = unseen->at;
        InputTrace::mark("launch.focus_restored");
      } else {
        InputTrace::mark("launch.restore_denied");
        if (unseen->wrote) {
          ignoresWrites = unseen->owner;
        } else {
          ignored = true;
        }
      }
      unseen.reset();
    }
    if (!now) {
      // Nobody in front: nothing to give back, nobody to give it to.
    } else if (!isTarget(now, target)) {
      owner = now;
      baseline = h;
      ignored = false;
    } else if (!userActed && !ignored) {
      const std::optional<RunningApp> current = owner ? p.workspace.application(owner->pid) : std::nullopt;
      const bool ownerGone = !current || current->terminated;
      if (!owner || owner->bundleId == target.bundle || ownerGone || Background::locked()) {
        // No one to give the front back to, or nobody at the screen to see it.
      } else if (h["down"] == true) {
        InputTrace::mark("launch.user_down");
        userActed = true;
      } else if (h["clicks"] != baseline["clicks"]) {
        InputTrace::mark("launch.user_click");
        userActed = true;
      } else if (p.inputState.modifierFlags(platform::input::SourceState::kHidSystem) & SHORTCUT_MODIFIERS) {
        InputTrace::mark("launch.user_shortcut");
        userActed = true;
      } else {
        bool wrote = false;
        if (ignoresWrites != owner->pid && p.ax.isProcessTrusted()) {
          wrote = AXAttr::set(p.ax.applicationElement(owner->pid), "AXFrontmost", platform::ax::Value(true));
        }
        if (wrote || p.opening.activate(owner->pid)) {
          unseen = GiveBack{owner->pid, wrote, p.runtime.uptime()};
        } else {
          focusRestored = false;
          InputTrace::mark("launch.restore_denied");
        }
      }
    }
    const double t = p.runtime.uptime();
    if (record->done && !completedAt) completedAt = t;
    if (completedAt && t - *completedAt >= SETTLE && !unseen &&
        (!lastGiveBack || t - *lastGiveBack >= SETTLE_AFTER_GIVE_BACK)) {
      break;
    }
    if (t >= deadline) break;
  }

  if (record->error) throw Fail("launch_failed", *record->error);
  if (!record->done) throw Fail("timeout", "앱 열기의 응답을 기다리는 중이다 — app.inspect로 실행 상태를 확인해라");
  const bool endedFront = isTarget(front(), target);
  InputTrace::mark(endedFront ? "launch.ended_front" : "launch.ended_background");
  // The front was not given back if the target holds it at the end.
  return {{"launched", record->app.has_value()}, {"focusRestored", focusRestored && !endedFront}};
}

}  // namespace tavrin::Launch
