#include "main/Ops.h"

#include <algorithm>
#include <set>

#include "main/AXAttr.h"
#include "main/Access.h"
#include "main/Actions.h"
#include "main/Activity.h"
#include "main/Background.h"
#include "main/Choice.h"
#include "main/Commands.h"
#include "main/ClickRecovery.h"
#include "main/Encode.h"
#include "main/Env.h"
#include "main/Fail.h"
#include "main/Frames.h"
#include "main/KeyCombination.h"
#include "main/Launch.h"
#include "main/Ocr.h"
#include "main/Query.h"
#include "main/Reader.h"
#include "main/Shot.h"
#include "main/Request.h"
#include "main/Restore.h"
#include "main/Sharing.h"
#include "main/Shot.h"
#include "main/Sign.h"
#include "main/Targets.h"
#include "main/Text.h"
#include "platform/Platform.h"

namespace tavrin {

using platform::Json;

namespace {

// An unknown lease, or none, changes nothing.
Json sharingRelease(const Json& request, const std::optional<Target>&) {
  if (const std::optional<std::string> lease = str(request, "lease")) Sharing::release(*lease);
  return Json(Json::value_t::object);
}

// Brings the application forward in a foreground step; an application without windows comes
// forward on its own.
Json front(const Json& request, const std::optional<Target>& target) {
  const std::optional<platform::ax::Element> window = Targets::pickMaybe(*target, request);
  Actions::front(*target, window, "front", "");
  return with(window, {{"front", true}});
}

// Only JSON true or the number 1 asks to leave the screen as it is.
Json restore(const Json& request, const std::optional<Target>&) {
  const auto it = request.find("stay");
  const bool stay = it != request.end() && (it->is_boolean() ? it->get<bool>() : it->is_number() && *it == 1);
  return Restore::restore(stay);
}

Json env(const Json&, const std::optional<Target>&) {
  return Env::read();
}

// Neither check prompts: the host asks this to show the user what is missing.
Json ping(const Json&, const std::optional<Target>&) {
  platform::Platform& p = platform::current();
  Json result(Json::value_t::object);
  result["screen"] = p.permissions.screenCapturePreflight();
  result["trusted"] = p.ax.isProcessTrusted();
  result["version"] = VERSION;
  return result;
}

// Every pid must be a positive 32-bit process number; the host hands back what the event lines
// reported, and nothing is posted unless the whole list is sound.
Json bgReset(const Json& request, const std::optional<Target>&) {
  const auto bad = [] { return Fail("bad_request", "pids 는 프로세스 번호 목록이어야 한다(최대 32)"); };
  const auto it = request.find("pids");
  if (it == request.end() || !it->is_array() || it->size() > 32) throw bad();
  std::vector<pid_t> pids;
  for (const Json& value : *it) {
    const std::optional<int64_t> pid = intOf(value);
    if (!pid || *pid < 1 || *pid > 2147483647) throw bad();
    pids.push_back(pid_t(*pid));
  }
  return {{"reset", Background::reset(pids, std::nullopt)}, {"fakeActive", Json::array()}};
}

// Whether the user's input on the target has rested. Once the target is built nothing fails here:
// an application or window that cannot be found has no input of the user to wait for.
Json controlReady(const Json& request, const std::optional<Target>& target) {
  if (Background::locked()) return {{"ready", false}};
  bool ready = true;
  try {
    const Targets::App app = Targets::app(*target);
    if (const std::optional<platform::ax::Element> window = Targets::pickMaybe(*target, request)) {
      ready = Activity::rested(app.running.pid, Shot::windowID(*window), flag(request, "appWide"));
    }
  } catch (const platform::Cancelled&) {
    throw;
  } catch (...) {
    ready = true;
  }
  return {{"ready", ready}};
}

Json find(const Json& request, const std::optional<Target>& target) {
  return Targets::find(*target, flag(request, "activity"));
}

// Equal signatures for equal capabilities; a stopped application is an answer, not a failure.
Json controlCapability(const Json& request, const std::optional<Target>& target) {
  std::optional<Targets::App> app;
  try {
    app = Targets::app(*target);
  } catch (const Fail&) {
    return {{"signature", "app_unavailable"}};
  }
  std::optional<platform::ax::Element> window;
  try {
    window = Targets::pickMaybe(*target, request);
  } catch (const Fail&) {
  }
  std::optional<platform::ax::Element> element;
  if (const std::optional<std::string> ref = str(request, "ref")) {
    try {
      element = Reader::element(*target, *ref);
    } catch (const Fail&) {
    }
  }
  if (!element) element = window;
  std::vector<std::string> actions;
  if (element) actions = AXAttr::actions(*element);
  std::sort(actions.begin(), actions.end());
  std::vector<uint32_t> numbers;
  for (const platform::ax::Element& w : Targets::windows(app->element)) {
    if (const std::optional<uint32_t> number = Shot::windowID(w)) numbers.push_back(*number);
  }
  std::sort(numbers.begin(), numbers.end());
  const Json signature = {{"actions", actions},
                          {"hidden", app->running.hidden},
                          {"pid", app->running.pid},
                          {"text", element && AXAttr::settable(*element, "AXSelectedText")},
                          {"value", element && AXAttr::settable(*element, "AXValue")},
                          {"window", window ? Shot::windowID(*window).value_or(0) : 0},
                          {"windows", numbers}};
  return {{"signature", encode(signature)}};
}

Json launch(const Json& request, const std::optional<Target>& target) {
  return Launch::open(*target, str(request, "open"));
}

// No accessibility permission: the command goes to the application's dictionary, not its interface.
Json command(const Json& request, const std::optional<Target>& target) {
  return Commands::run(*target, str(request, "command").value_or(""));
}

// Like a command, no accessibility permission; and no activity guard: a query changes nothing.
Json query(const Json& request, const std::optional<Target>& target) {
  return Query::run(*target, str(request, "command").value_or(""));
}

// The text is checked before the ref, so a request without one is refused whatever its ref names.
// A saved login goes in only after the application's signature and its field have passed.
Json type(const Json& request, const std::optional<Target>& target) {
  const std::optional<std::string> text = str(request, "text");
  if (!text) throw Fail("bad_request", "text 가 필요하다");
  if (const std::optional<std::string> ref = str(request, "ref"); ref && Ocr::isRef(*ref)) {
    throw Fail("bad_request",
               "[" + *ref + "] 는 화면 글자의 줄이라 칠 칸이 아니다 — 그 칸을 app.click 으로 누른 뒤 ref 없이 app.type 해라");
  }
  Aim aimed = aim(*target, request);
  std::optional<Json> signer;
  if (flag(request, "secure")) {
    Sign::Secure secure = Sign::check(*target, aimed.window, aimed.element, request);
    aimed.element = std::move(secure.field);
    signer = std::move(secure.keys);
  }
  const bool secret = flag(request, "secret") || flag(request, "secure");
  Json result = Actions::type(*target, aimed.window, aimed.element, *text, secret);
  if (signer) {
    for (const auto& [key, value] : signer->items()) result[key] = value;
  }
  return with(aimed.window, std::move(result));
}

Json signer(const Json&, const std::optional<Target>& target) {
  return Sign::signer(*target);
}

// A window's listing, a find over it, the listing of one element in it, or one menu.
Json read(const Json& request, const std::optional<Target>& target) {
  if (const auto menu = request.find("menu"); menu != request.end() && menu->is_string()) {
    return Reader::readMenu(*target, Targets::app(*target).element, menu->get_ref<const std::string&>());
  }
  std::optional<platform::ax::Element> within;
  platform::ax::Element window;
  const std::optional<std::string> inside = str(request, "within");
  if (inside && !inside->empty()) {
    if (Ocr::isRef(*inside)) {
      throw Fail("bad_request",
                 "within 은 [e] 표(목록 · 판 · 묶음)여야 한다 — [" + *inside + "] 는 화면 글자의 줄이다");
    }
    within = Reader::element(*target, *inside);
    const std::optional<platform::ax::Element> own = Targets::windowOf(*within);
    window = own ? *own : Targets::pick(*target, request);
  } else {
    window = Targets::pick(*target, request);
  }
  const std::optional<std::string> find = str(request, "find");
  Json listing = Reader::read(*target, window, Reader::Opts{.find = find, .within = within, .ocr = flag(request, "ocr")});
  // Only a plain read shows the assistant the whole window as it now is.
  if (!find && !within) ClickRecovery::observed(*target, window);
  return with(window, std::move(listing));
}

Json menus(const Json&, const std::optional<Target>& target) {
  return Reader::allMenus(*target, Targets::app(*target).element);
}

Json shot(const Json& request, const std::optional<Target>& target) {
  const platform::ax::Element window = Targets::pick(*target, request);
  Json picture = Shot::shot(*target, window, Shot::maxWidth(request));
  ClickRecovery::observed(*target, window);
  return with(window, std::move(picture));
}

Json at(const Json& request, const std::optional<Target>& target) {
  const platform::ax::Element window = Targets::pick(*target, request);
  const platform::ax::Point point = Shot::point(window, request, "x", "y");
  return with(window, Shot::at(*target, point));
}

// Shot coordinates, then a line of screen text, then an element by ref or label. Only the exact
// text "right" asks for the right button.
Json click(const Json& request, const std::optional<Target>& target) {
  const bool twice = flag(request, "double");
  const auto button = request.find("button");
  const bool right = button != request.end() && button->is_string() && *button == "right";
  const std::optional<std::string> ref = str(request, "ref");
  const std::optional<std::string> label = str(request, "label");
  if ((!ref || ref->empty()) && (!label || label->empty()) && num(request, "x")) {
    const platform::ax::Element window = Targets::pick(*target, request);
    const platform::ax::Point point = Shot::point(window, request, "x", "y");
    return with(window, Actions::clickAt(*target, window, point, twice, right, std::nullopt));
  }
  if (Ocr::isRef(ref)) {
    const Ocr::Found found = Ocr::point(*target, *ref);
    return with(found.window, Actions::clickAt(*target, found.window, found.point, twice, right, found.text));
  }
  const Aim aimed = aim(*target, request);
  const platform::ax::Element element =
      aimed.element ? *aimed.element : Reader::byLabel(*target, aimed.window, label);
  return with(aimed.window, Actions::click(*target, aimed.window, element, twice, right));
}

// Both ends in the start's window: the end's picture coordinates map through that window's picture.
Json drag(const Json& request, const std::optional<Target>& target) {
  const Spot from = spot(*target, request, "ref", "x", "y", std::nullopt);
  const Spot to = spot(*target, request, "toRef", "toX", "toY", from.window);
  return with(from.window, Actions::drag(*target, from.window, from.point, to.point));
}

// Pages as the request counts them, the fraction dropped, within 1 and Actions::MAX_PAGES; 1 when
// absent or no number. A count that is not finite or lies beyond 64 bits counts nothing the host
// could have meant, so it is refused rather than guessed at.
int64_t pages(const Json& request) {
  const std::optional<double> number = num(request, "pages");
  if (!number) return 1;
  const Json& given = request.at("pages");
  // A JSON integer is read whole: as a double, the largest 64-bit ones round out of range.
  const std::optional<int64_t> whole = given.is_number_integer() ? intOf(given) : toInt64(*number);
  if (!whole) throw Fail("bad_request", "pages 는 넘길 쪽 수다 — 1 에서 1000 사이의 정수로 보내라");
  return std::clamp<int64_t>(*whole, 1, Actions::MAX_PAGES);
}

Json scroll(const Json& request, const std::optional<Target>& target) {
  static const std::set<std::string, std::less<>> DIRECTIONS = {"up", "down", "left", "right", "top", "bottom"};
  const std::string direction = lower(str(request, "dir").value_or("down"));
  if (!DIRECTIONS.contains(direction)) {
    throw Fail("bad_request", "dir 은 up · down · left · right · top · bottom 중 하나다");
  }
  const int64_t count = pages(request);
  platform::ax::Element window;
  std::optional<platform::ax::Element> element;
  const std::optional<std::string> ref = str(request, "ref");
  if (ref && Ocr::isRef(*ref)) {
    const Ocr::Found found = Ocr::point(*target, *ref);
    window = found.window;
    const Targets::App app = Targets::app(*target);
    const platform::ax::Result<platform::ax::Element> hit = platform::current().ax.elementAtPosition(
        app.element, float(found.point.x), float(found.point.y));
    if (hit.ok()) element = hit.value;
  } else {
    const Aim aimed = aim(*target, request);
    window = aimed.window;
    element = aimed.element;
  }
  return with(window, Actions::scroll(*target, window, element, direction, count));
}

// The combination is parsed before the ref is looked at, so a bad key fails the same with any ref.
Json key(const Json& request, const std::optional<Target>& target) {
  const KeySpec combination = KeySpec::parse(str(request, "key").value_or(""));
  if (const std::optional<std::string> ref = str(request, "ref"); Ocr::isRef(ref)) {
    throw Fail("bad_request", "[" + *ref +
                                  "] 는 화면 글자의 줄이라 키를 받는 칸이 아니다 — 그 칸을 app.click 으로 누른 뒤 ref 없이 "
                                  "app.key 해라");
  }
  const Aim aimed = aim(*target, request);
  std::optional<std::vector<std::string>> expect;
  if (const auto it = request.find("expect");
      it != request.end() && it->is_array() && std::ranges::all_of(*it, [](const Json& v) { return v.is_string(); })) {
    expect = it->get<std::vector<std::string>>();
  } else if (std::optional<std::string> one = str(request, "expect")) {
    expect = std::vector<std::string>{std::move(*one)};
  }
  std::optional<Json> selection;
  if (const auto it = request.find("expectSelection"); it != request.end() && it->is_object()) selection = *it;
  return with(aimed.window, Actions::key(*target, aimed.window, aimed.element, combination, expect, selection));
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
      {.name = "sharing-release", .run = sharingRelease},
      {.name = "ping", .run = ping},
      {.name = "bg-reset", .run = bgReset},
      {.name = "find", .needsTarget = true, .run = find},
      {.name = "control-ready", .needsTarget = true, .run = controlReady},
      {.name = "control-capability", .needsTarget = true, .run = controlCapability},
      {.name = "launch", .needsTarget = true, .run = launch},
      {.name = "command", .needsTarget = true, .run = command},
      {.name = "query", .needsTarget = true, .run = query},
      {.name = "front", .needsTarget = true, .run = front},
      {.name = "restore", .run = restore},
      {.name = "env", .run = env},
      {.name = "read", .needsTarget = true, .needsAccess = true, .run = read},
      {.name = "menus", .needsTarget = true, .needsAccess = true, .run = menus},
      {.name = "board", .run = [](const Json& request, const auto&) { return Frames::boardOp(request); }},
      {.name = "labels", .run = [](const Json& request, const auto&) { return Frames::labelsOp(request); }},
      {.name = "shot", .needsTarget = true, .needsAccess = true, .run = shot},
      {.name = "at", .needsTarget = true, .needsAccess = true, .run = at},
      {.name = "click", .needsTarget = true, .needsAccess = true, .run = click},
      {.name = "drag", .needsTarget = true, .needsAccess = true, .run = drag},
      {.name = "type", .needsTarget = true, .needsAccess = true, .run = type},
      {.name = "signer", .needsTarget = true, .run = signer},
      {.name = "key", .needsTarget = true, .needsAccess = true, .run = key},
      {.name = "scroll", .needsTarget = true, .needsAccess = true, .run = scroll},
  });
  return table;
}

Json dispatch(const Json& request, const std::string& op) {
  return ops().dispatch(request, op);
}

}  // namespace tavrin
