#include "main/tavrin-mac.h"

#include <cstdlib>
#include <exception>

#include "main/Activity.h"
#include "main/Background.h"
#include "main/ClickRecovery.h"
#include "main/ControlPolicy.h"
#include "main/Encode.h"
#include "main/Fail.h"
#include "main/InputTrace.h"
#include "main/Invocation.h"
#include "main/Pending.h"
#include "main/Pointer.h"
#include "main/PreparedInput.h"
#include "main/Request.h"
#include "main/Restore.h"
#include "main/Screen.h"
#include "main/Sharing.h"
#include "main/Watch.h"
#include "platform/Platform.h"
#include "platform/Utf8.h"

namespace tavrin {

using platform::Json;

namespace {

Json earlyFailure(std::string_view code, std::string error) {
  return {{"id", nullptr}, {"ok", false}, {"code", code}, {"error", std::move(error)}};
}

// The reply of a Fail, with the failure hooks run on it.
Json failureReply(const Json& id, const Fail& f) {
  Json reply = {{"id", id}, {"ok", false}, {"code", f.code}, {"error", f.message}};
  if (f.extra.is_object()) {
    for (const auto& [key, value] : f.extra.items()) reply[key] = value;
  }
  const Json& request = ControlPolicy::state().request;
  if (f.code == "needs_screen" && ControlPolicy::state().delivery == ControlPolicy::NOT_SENT) {
    // Nothing reached the target, so the host may send the very same request again once the user
    // has granted the screen.
    try {
      reply["prepared"] = PreparedInput::save(request);
    } catch (const platform::Cancelled&) {
      throw;
    } catch (...) {
      reply["preparedUnavailable"] = true;
    }
  } else if (f.code != "busy") {
    // A resent request that was merely kept waiting may be sent again with the same token.
    PreparedInput::discard(request);
  }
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

Json serveRequest(Json parsed, const Dispatcher& table) {
  Json id = parsed.contains("id") ? parsed["id"] : Json(nullptr);
  InputTrace::begin(parsed);
  // The delivery state keeps the request for a needs_screen failure; it is read from there on.
  ControlPolicy::begin(std::move(parsed));
  const Json& request = ControlPolicy::state().request;
  ClickRecovery::invalidate();
  Activity::start();
  Activity::refresh();
  Screen::begin(request);
  Pointer::begin(request);
  try {
    Sharing::begin(request);
    PreparedInput::validate(request);
    Json result = table.dispatch(request, str(request, "op").value_or(""));
    PreparedInput::discard(request);
    Screen::annotate(result);
    ControlPolicy::restoreOwner(result);
    Background::finish(result);
    ControlPolicy::annotate(result, false);
    InputTrace::finish(result);
    Json reply(Json::value_t::object);
    reply["id"] = std::move(id);
    reply["ok"] = true;
    reply["result"] = std::move(result);
    return reply;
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

std::string handle(std::string_view line, const Dispatcher& table) {
  Json reply;
  try {
    platform::JsonParse parsed = platform::parseJson(line);
    if (!parsed.value) {
      reply = earlyFailure("failed", std::move(parsed.error));
    } else if (!parsed.value->is_object()) {
      reply = earlyFailure("bad_request", "요청이 JSON 이 아니다");
    } else {
      reply = serveRequest(std::move(*parsed.value), table);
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

namespace {

// A line too long to hold was never parsed: there is no id to echo.
std::string answer(std::string_view line, bool tooLong, const Dispatcher& table) {
  if (!tooLong) return handle(line, table);
  return encode(earlyFailure("failed", "요청 줄이 64 MiB 보다 길어 읽지 않았다 — 더 짧게 나눠 보내라"));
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

void serve(const Dispatcher& table) {
  using Read = platform::LineReader::Read;
  platform::Platform& p = platform::current();
  if (!writeLine(p.out, readyLine())) return;
  std::string line;
  for (;;) {
    // A request that came while a request waited for the host is answered before any new line.
    if (std::optional<Pending::Line> owed = Pending::take()) {
      if (!p.out.writeLine(answer(owed->text, owed->tooLong, table))) break;
      continue;
    }
    p.runtime.mainLoop().runOnce({.seconds = 0.01, .returnAfterSourceHandled = true, .wakeOnInput = true});
    auto polled = p.in.poll(0.04);
    if (polled == platform::LineReader::Poll::kFailed) break;
    if (polled != platform::LineReader::Poll::kReadable) continue;
    const Read read = p.in.readLine(line);
    if (read == Read::kEnd) break;
    const bool tooLong = read == Read::kTooLong;
    if (!tooLong && Pending::blank(line)) continue;
    // A closed standard output ends the process like the end of input.
    if (!p.out.writeLine(answer(line, tooLong, table))) break;
  }
}

void start(int argc, char** argv, const Dispatcher& table) {
  platform::Platform& p = platform::start();
  Invocation::record(argc, argv);
  std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "--pointer-watch") Pointer::watch();
  if (first == "--watch" && argc > 2) Watch::run(argv[2]);
  if (first == "--once" && argc > 2) {
    // Repaired like a line from standard input, so both roads answer the same bytes alike.
    p.out.writeLine(handle(platform::repairUtf8(argv[2]), table));
    p.process.exit(0);
  }
  serve(table);
  Sharing::shutdown();
  p.process.exit(0);
  std::abort();  // the compiler cannot see through the virtual exit
}

}  // namespace tavrin
