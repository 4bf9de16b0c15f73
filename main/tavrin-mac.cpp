#include "main/tavrin-mac.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>
#include <exception>

#include "main/Activity.h"
#include "main/Background.h"
#include "main/ClickRecovery.h"
#include "main/ControlPolicy.h"
#include "main/Fail.h"
#include "main/InputTrace.h"
#include "main/Pointer.h"
#include "main/PreparedInput.h"
#include "main/Request.h"
#include "main/Restore.h"
#include "main/Screen.h"
#include "main/Sharing.h"
#include "platform/Platform.h"
#include "platform/Utf8.h"

namespace tavrin {

using platform::Json;

std::string encode(const Json& dictionary) {
  if (!dictionary.is_object()) return std::string(kFallbackLine);
  if (auto text = platform::writeJson(dictionary)) return std::move(*text);
  return std::string(kFallbackLine);
}

namespace {

Json earlyFailure(std::string_view code, std::string error) {
  return {{"id", nullptr}, {"ok", false}, {"code", code}, {"error", std::move(error)}};
}

Json ping() {
  platform::Platform& p = platform::current();
  return {{"screen", p.permissions.screenCapturePreflight()},
          {"trusted", p.ax.isProcessTrusted()},
          {"version", VERSION}};
}

// The reply of a Fail, with the failure hooks run on it.
Json failureReply(const Json& id, const Fail& f) {
  Json reply = {{"id", id}, {"ok", false}, {"code", f.code}, {"error", f.message}};
  if (f.extra.is_object()) {
    for (const auto& [key, value] : f.extra.items()) reply[key] = value;
  }
  // A resent request that was merely kept waiting may be sent again with the same token.
  if (f.code != "busy") PreparedInput::discard(ControlPolicy::state().request);
  if (Screen::state().entered) reply["screen"] = true;
  if (f.code == "aborted") reply["restore"] = Restore::restore(true);
  ControlPolicy::restoreOwner(reply);
  Background::finish(reply);
  ControlPolicy::annotate(reply, true);
  InputTrace::finish(reply);
  return reply;
}

// The reply of any other error: no owner restore, "screen" or "restore" on this path.
Json errorReply(const Json& id, std::string description) {
  PreparedInput::discard(ControlPolicy::state().request);
  Json reply = {{"id", id}, {"ok", false}, {"code", "failed"}, {"error", platform::repairUtf8(description)}};
  Background::finish(reply);
  ControlPolicy::annotate(reply, true);
  InputTrace::finish(reply);
  return reply;
}

Json serveRequest(const Json& request) {
  Json id = request.contains("id") ? request["id"] : Json(nullptr);
  InputTrace::begin(request);
  ControlPolicy::begin(request);
  ClickRecovery::invalidate();
  Activity::start();
  Activity::refresh();
  Screen::begin(request);
  Pointer::begin(request);
  try {
    Sharing::begin(request);
    PreparedInput::validate(request);
    Json result = dispatch(request, str(request, "op").value_or(""));
    PreparedInput::discard(request);
    Screen::annotate(result);
    ControlPolicy::restoreOwner(result);
    Background::finish(result);
    ControlPolicy::annotate(result, false);
    InputTrace::finish(result);
    return {{"id", id}, {"ok", true}, {"result", std::move(result)}};
  } catch (const Fail& f) {
    return failureReply(id, f);
  } catch (const platform::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    return errorReply(id, e.what());
  } catch (...) {
    return errorReply(id, "알 수 없는 오류");
  }
}

// End hooks: whatever happened, nothing of the request's screen step, pointer display or lease
// survives it.
void endRequest() {
  Pointer::end();
  Screen::end();
  Sharing::clearLease();
}

}  // namespace

std::string handle(std::string_view line) {
  Json reply;
  try {
    platform::JsonParse parsed = platform::parseJson(line);
    if (!parsed.value) {
      reply = earlyFailure("failed", std::move(parsed.error));
    } else if (!parsed.value->is_object()) {
      reply = earlyFailure("bad_request", "요청이 JSON 이 아니다");
    } else {
      reply = serveRequest(*parsed.value);
    }
  } catch (const platform::Cancelled&) {
    throw;
  } catch (...) {
    // Only a failure inside the reply hooks themselves (out of memory) lands here.
    reply = earlyFailure("failed", "답을 만들지 못했다");
  }
  endRequest();
  return encode(reply);
}

Json dispatch(const Json& request, const std::string& op) {
  if (op == "ping") return ping();
  throw Fail("bad_request", "모르는 요청이다: " + op);
}

namespace {

// Blank after trimming space separators and tabs; line breaks are not blank here.
bool blank(std::string_view line) {
  for (int32_t i = 0, n = int32_t(line.size()); i < n;) {
    UChar32 c;
    U8_NEXT(line.data(), i, n, c);
    if (c != '\t' && u_charType(c) != U_SPACE_SEPARATOR) return false;
  }
  return true;
}

Json readyLine() {
  platform::Platform& p = platform::current();
  return {{"pid", p.process.pid()},
          {"ready", true},
          {"screen", p.permissions.screenCapturePreflight()},
          {"trusted", p.ax.isProcessTrusted()},
          {"version", VERSION}};
}

}  // namespace

void serve() {
  platform::Platform& p = platform::current();
  if (!p.out.writeLine(encode(readyLine()))) return;
  for (;;) {
    p.runtime.mainLoop().runOnce({.seconds = 0.01, .returnAfterSourceHandled = true, .wakeOnInput = true});
    auto polled = p.in.poll(0.04);
    if (polled == platform::LineReader::Poll::kFailed) break;
    if (polled != platform::LineReader::Poll::kReadable) continue;
    auto line = p.in.readLine();
    if (!line) break;
    if (blank(*line)) continue;
    // A closed standard output ends the process like the end of input.
    if (!p.out.writeLine(handle(*line))) break;
  }
}

void start(int argc, char** argv) {
  platform::Platform& p = platform::start();
  std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--pointer-watch" || (first == "--watch" && argc > 2)) {
    p.err.writeLine("tavrin-mac: " + std::string(first) + " is not available in this build");
    p.process.exit(69);
  }
  if (first == "--once" && argc > 2) {
    p.out.writeLine(handle(argv[2]));
    p.process.exit(0);
  }
  serve();
  Sharing::shutdown();
  p.process.exit(0);
  std::abort();  // the compiler cannot see through the virtual exit
}

}  // namespace tavrin
