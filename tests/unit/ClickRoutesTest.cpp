// The routes of op "click" through the whole request loop under the virtual clock, the host of the
// pointer display answering from the timeline: which route delivered, what the target received on
// which road, and the order of the pointer lines.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "PointerReadyHost.h"
#include "main/Ops.h"
#include "main/Reader.h"
#include "main/Selection.h"
#include "main/tavrin-mac.h"

namespace tavrin {
namespace click_routes_test {

using platform::Json;
using platform::sim::Call;
using platform::sim::Delivered;
using platform::sim::Route;
namespace input = platform::input;
namespace ax = platform::ax;

// "front" (501) is in front; "back" (502), the target, runs behind it with window 21 focused in its
// own application. The window can be brought forward for the screen path.
std::string scene(const std::string& extra = "", bool selected = false) {
  std::string allows = extra;
  // Every request of a row has its own id; each announces at most two inputs.
  for (int id = 1; id <= 4; ++id) {
    for (int sequence = 1; sequence <= 2; ++sequence) {
      const Json answer = {{"op", "pointer-ready"}, {"id", id}, {"sequence", sequence}, {"allow", true}};
      allows += std::string(allows.empty() ? "" : ",\n") +
                R"({"on": {"line": {"event": "pointer", "phase": "will", "id": )" + std::to_string(id) +
                R"(, "sequence": )" + std::to_string(sequence) + R"(}}, "after": 0.05, "hostLine": )" +
                Json(answer.dump()).dump() + "}";
    }
  }
  return R"({"version": 1, "selfPid": 900, "host": "timeline", "applications": [
    {"pid": 501, "bundleId": "com.example.front", "active": true, "windows": [
      {"number": 11, "frame": [0, 0, 300, 200], "focused": true, "tree": {"id": "frontWin"}}]},
    {"pid": 502, "bundleId": "com.example.back", "element": {"settable": ["AXFrontmost"]}, "windows": [
      {"number": 21, "title": "Back", "frame": [400, 100, 400, 300], "focused": true, "main": true,
       "tree": {"id": "win", "settable": ["AXMinimized", "AXMain"], "actions": {"AXRaise": 0}, "children": [
        {"id": "ok", "role": "AXButton", "title": "OK", "attributes": {"AXIdentifier": "okButton"}, "frame": [420, 120, 80, 24],
         "actions": {"AXPress": 0},
         "reactions": [{"perform": "AXPress", "do": [{"set": {"element": "status", "attribute": "AXValue", "value": "눌림"}}]}]},
        {"id": "stuck", "role": "AXButton", "title": "멈춤", "frame": [520, 120, 80, 24], "actions": {"AXPress": -25204}},
        {"id": "quiet", "role": "AXButton", "title": "조용", "frame": [620, 120, 80, 24], "actions": {"AXPress": 0}},
        {"id": "table", "role": "AXTable", "frame": [420, 150, 300, 60], "children": [
          {"id": "row", "role": "AXRow", "frame": [420, 150, 300, 20], "settable": ["AXSelected"],
           "attributes": {"AXSelected": )" +
         std::string(selected ? "true" : "false") + R"(}, "children": [
            {"id": "cell", "role": "AXCell", "frame": [420, 150, 150, 20], "children": [
              {"id": "cellText", "role": "AXStaticText", "attributes": {"AXValue": "하나"}, "frame": [420, 150, 150, 20]}]}]}]},
        {"id": "field", "role": "AXTextField", "title": "이름", "frame": [420, 220, 200, 24], "settable": ["AXFocused"]},
        {"id": "item", "role": "AXStaticText", "attributes": {"AXValue": "메뉴 달린 글"}, "frame": [420, 250, 150, 20],
         "actions": {"AXShowMenu": 0}, "reactions": [{"perform": "AXShowMenu", "do": [{"add": "context"}]}]},
        {"id": "context", "role": "AXMenu", "later": true, "children": [{"role": "AXMenuItem", "title": "복사"}]},
        {"id": "picture", "role": "AXImage", "attributes": {"AXDescription": "그림 하나"}, "frame": [600, 250, 50, 50]},
        {"id": "status", "role": "AXStaticText", "attributes": {"AXValue": ""}, "frame": [420, 360, 200, 20]}]}}]}],
    "timeline": [)" +
         allows + "]}";
}

const Target BACK{"com.example.back"};

// One event as a row writes it: its road, type and click state.
struct Seen {
  Route route;
  uint32_t type;
  int64_t clicks;
  friend bool operator==(const Seen&, const Seen&) = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{" << int(s.route) << ", " << s.type << ", " << s.clicks << "}";
}

constexpr Route P = Route::kProcess;
constexpr Route H = Route::kHid;

// The mouse events the target received from `from` on, in order.
std::vector<Seen> mice(const std::vector<Delivered>& log, size_t from) {
  std::vector<Seen> out;
  for (size_t i = from; i < log.size(); ++i) {
    const input::Event& e = log[i].event;
    if (e.type < input::kLeftMouseDown || e.type > input::kMouseMoved) continue;
    out.push_back({log[i].route, e.type, e.integer(input::kMouseClickState)});
  }
  return out;
}

std::vector<std::string> phases(const std::vector<Json>& lines) {
  std::vector<std::string> out;
  for (const Json& line : lines) {
    if (line.value("event", "") == "pointer") out.push_back(line.value("phase", ""));
  }
  return out;
}

struct Row {
  const char* name;
  std::vector<Json> earlier;  // requests before the one the row looks at
  Json request;               // without "op", "bundle" and "id"
  const char* via;            // empty: the click fails
  const char* delivery;
  std::vector<Seen> events;
  std::vector<std::string> lines;
  Json subset = Json::object();  // further keys of the reply's result, or of the failure
  int axPresses = -1;            // AXPress calls on "ok" in the row's request, when asserted
};

const Json SESSION = {{"controlSession", "s1"}};
Json with(Json base, const Json& more) {
  for (const auto& [k, v] : more.items()) base[k] = v;
  return base;
}

TEST(ClickRoutes, EachRouteDeliversAsItsTurnComes) {
  const std::vector<Seen> bgClick = {{P, 5, 0}, {P, 1, 1}, {P, 2, 1}};
  const std::vector<std::string> oneInput = {"will",      "executing", "performed",
                                             "verifying", "verifying", "end"};
  const Json readAgain = {{"op", "read"}, {"reviewObservation", true}, {"controlSession", "s1"}};
  const Row rows[] = {
      {"a button presses",
       {},
       {{"ref", "ok"}},
       "ax-press",
       "sent",
       {},
       oneInput,
       {{"label", "OK"}, {"role", "버튼"}, {"changed", true}},
       1},
      {"a cell without AXPress selects its row",
       {},
       {{"ref", "cell"}},
       "ax-select",
       "sent",
       {},
       oneInput,
       {{"role", "칸"}, {"changed", true}}},
      {"a text field takes the focus",
       {},
       {{"ref", "field"}},
       "ax-focus",
       "sent",
       {},
       oneInput,
       {{"role", "입력칸"}}},
      {"a right click opens the element's menu",
       {},
       {{"ref", "item"}, {"button", "right"}},
       "ax-menu",
       "sent",
       {},
       oneInput},
      {"a right click without a menu action goes to the pointer",
       {},
       {{"ref", "picture"}, {"button", "right"}},
       "bg-mouse",
       "sent",
       {{P, 5, 0}, {P, 3, 1}, {P, 4, 1}},
       oneInput},
      {"a double click never uses an action",
       {},
       {{"ref", "ok"}, {"double", true}},
       "bg-mouse",
       "sent",
       {{P, 5, 0}, {P, 1, 1}, {P, 2, 1}, {P, 1, 2}, {P, 2, 2}},
       {"will", "executing", "performed", "performed", "verifying", "verifying", "end"},
       {},
       0},
      {"a press that could not complete stops every other route",
       {},
       {{"ref", "stuck"}},
       "",
       "maybe_sent",
       {},
       {"will", "executing", "end"},
       {{"code", "result_pending"}, {"uncertain", true}}},
      {"resuming the mouse skips the actions",
       {},
       {{"ref", "ok"}, {"resume", "mouse"}},
       "bg-mouse",
       "sent",
       bgClick,
       oneInput,
       {{"changed", true}},
       0},
      {"a background click that worked on the control comes first",
       {{{"ref", "ok"}, {"resume", "mouse"}}},
       {{"ref", "ok"}},
       "bg-mouse",
       "sent",
       bgClick,
       {"will", "executing", "performed", "verifying", "performed", "verifying", "verifying", "end"},
       {},
       0},
      {"a reviewed retry of an unconfirmed press goes to the background",
       {with(SESSION, {{"ref", "quiet"}}), readAgain},
       with(SESSION, {{"ref", "quiet"}, {"reviewForeground", true}}),
       "bg-mouse",
       "sent",
       bgClick,
       oneInput},
      {"an unconfirmed background click is retried on the screen with a grant",
       {with(SESSION, {{"ref", "picture"}}), readAgain},
       with(
           SESSION,
           {{"ref", "picture"}, {"screen", {{"idle", 0}}}, {"screenReason", "background_click_unconfirmed"}}),
       "mouse",
       "sent",
       {{H, 5, 0}, {H, 1, 1}, {H, 2, 1}},
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pointertest::Host host(scene());
    // Refs as a read would have issued them.
    Reader::Refs& refs = Reader::refs(BACK);
    auto refOf = [&](Json request) {
      if (request.contains("ref")) request["ref"] = refs.id(host.el(request["ref"].get<std::string>()));
      return request;
    };
    for (const char* id : {"ok", "stuck", "quiet", "cell", "field", "item", "picture"}) refs.id(host.el(id));
    int id = 1;
    for (const Json& earlier : row.earlier) {
      Json request =
          with({{"op", "click"}, {"bundle", BACK.bundle}, {"id", id++}, {"pointer", true}}, refOf(earlier));
      const Json reply = Json::parse(handle(request.dump(), ops()));
      ASSERT_EQ(reply["ok"], true) << reply.dump();
    }
    host.lines();
    const size_t seen = host.backend->desktop().delivered(502).size();
    const int pressesBefore = host.backend->desktop().calls(host.el("ok"), Call::kPerform, "AXPress");
    Json request =
        with({{"op", "click"}, {"bundle", BACK.bundle}, {"id", id}, {"pointer", true}, {"actionId", "a"}},
             refOf(row.request));
    const Json reply = Json::parse(handle(request.dump(), ops()));
    if (*row.via) {
      ASSERT_EQ(reply["ok"], true) << reply.dump();
      EXPECT_EQ(reply["result"]["via"], row.via);
      EXPECT_EQ(reply["result"]["delivery"], row.delivery);
      for (const auto& [key, value] : row.subset.items()) EXPECT_EQ(reply["result"][key], value) << key;
    } else {
      ASSERT_EQ(reply["ok"], false) << reply.dump();
      EXPECT_EQ(reply["delivery"], row.delivery);
      for (const auto& [key, value] : row.subset.items()) EXPECT_EQ(reply[key], value) << key;
    }
    EXPECT_EQ(mice(host.backend->desktop().delivered(502), seen), row.events);
    EXPECT_EQ(phases(host.lines()), row.lines);
    if (row.axPresses >= 0) {
      EXPECT_EQ(host.backend->desktop().calls(host.el("ok"), Call::kPerform, "AXPress") - pressesBefore,
                row.axPresses);
    }
  }
}

// The reply of a cell click names the row, with the row's signature from before the click; a row
// that was already selected reports only what really changed.
TEST(ClickRoutes, ACellClickHandsBackItsRowsSelection) {
  for (const bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected before" : "not selected before");
    pointertest::Host host(scene("", selected));
    Reader::Refs& refs = Reader::refs(BACK);
    const std::string signature = Selection::signature(host.el("row"));
    const Json request = {{"op", "click"},
                          {"bundle", BACK.bundle},
                          {"id", 1},
                          {"pointer", true},
                          {"ref", refs.id(host.el("cell"))}};
    const Json reply = Json::parse(handle(request.dump(), ops()));
    ASSERT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["result"]["via"], "ax-select");
    EXPECT_EQ(reply["result"]["selection"],
              (Json{{"ref", refs.id(host.el("row"))}, {"signature", signature}}));
    EXPECT_EQ(reply["result"]["changed"], !selected);
    EXPECT_EQ(host.backend->desktop().calls(host.el("row"), Call::kSet, "AXSelected"), 1);
  }
}

// The row changed between the first look and the announcement: nothing is selected.
TEST(ClickRoutes, ARowThatChangedBeforeTheAnnouncementIsLeftAlone) {
  const std::string change =
      R"({"on": {"line": {"event": "pointer", "phase": "will", "id": 1}}, "set": {"element": "cellText", "attribute": "AXValue", "value": "둘"}})";
  pointertest::Host host(scene(change));
  const Json request = {{"op", "click"},   {"bundle", BACK.bundle},
                        {"id", 1},         {"pointer", true},
                        {"actionId", "a"}, {"ref", Reader::refs(BACK).id(host.el("cell"))}};
  const Json reply = Json::parse(handle(request.dump(), ops()));
  EXPECT_EQ(reply["code"], "selection_changed");
  EXPECT_EQ(reply["delivery"], "not_sent");
  EXPECT_EQ(host.backend->desktop().calls(host.el("row"), Call::kSet, "AXSelected"), 0);
  EXPECT_EQ(phases(host.lines()), (std::vector<std::string>{"will", "end"}));
}

// A frame that reads but holds a number that is not finite gives no point: nothing is posted.
TEST(ClickRoutes, AFrameThatIsNotFiniteIsNotClickable) {
  const double inf = std::numeric_limits<double>::infinity();
  for (const char* attribute : {"AXPosition", "AXSize"}) {
    SCOPED_TRACE(attribute);
    pointertest::Host host(scene());
    const ax::Value value = std::string_view(attribute) == "AXPosition" ? ax::Value(ax::Point{inf, 250})
                                                                        : ax::Value(ax::Size{50, inf});
    host.backend->desktop().apply(platform::sim::Change::set(host.el("picture"), attribute, value));
    const Json request = {{"op", "click"},
                          {"bundle", BACK.bundle},
                          {"id", 1},
                          {"actionId", "a"},
                          {"ref", Reader::refs(BACK).id(host.el("picture"))}};
    const Json reply = Json::parse(handle(request.dump(), ops()));
    EXPECT_EQ(reply["code"], "not_clickable") << reply.dump();
    EXPECT_EQ(reply["delivery"], "not_sent");
    EXPECT_EQ(mice(host.backend->desktop().delivered(502), 0), std::vector<Seen>{});
  }
}

}  // namespace click_routes_test
}  // namespace tavrin
