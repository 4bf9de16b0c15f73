// The simulated pasteboard and the text controls around it: items kept byte for byte, a change
// count that moves with every writer, the program's writes failing where the scene says, other
// writers on the timeline and on triggers; applications that copy, cut and paste (at once, later
// or never); fields whose value, range and selected text are settable each on their own; secure
// fields that hide what they hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimFixture.h"
#include "platform/Utf8.h"

namespace sim_pasteboard_test {

using namespace simtest;
namespace input = platform::input;
using platform::PasteboardEntry;
using platform::PasteboardItem;
using platform::Json;
using Error = ax::Error;

const std::string kPlain = platform::kPlainTextType;
const std::string kSmile = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units

// An editor with a field, a secure field and a text area; `app` and `top` add keys to the
// application and to the scene.
std::string desk(const std::string& timeline = "", const std::string& app = "", const std::string& top = "",
                 const std::string& secure = R"({"shows": "mask"})") {
  return R"({"version": 1, )" + top + R"("applications": [
    {"pid": 600, "name": "Editor", "active": true, "focus": "field", )" + app + R"("windows": [
      {"number": 60, "title": "main", "frame": [100, 100, 600, 400], "focused": true, "main": true, "tree": {"children": [
        {"id": "field", "role": "AXTextField", "frame": [120, 140, 300, 24],
         "settable": ["AXValue", "AXSelectedTextRange", "AXSelectedText"],
         "attributes": {"AXValue": "abc", "AXSelectedTextRange": {"range": [3, 0]}}},
        {"id": "fixed", "role": "AXTextArea", "frame": [120, 170, 300, 24], "settable": ["AXSelectedTextRange"],
         "attributes": {"AXValue": "keep", "AXSelectedTextRange": {"range": [0, 0]}}},
        {"id": "pin", "role": "AXTextField", "frame": [120, 200, 300, 24],
         "settable": ["AXValue"], "secure": )" + secure + R"(,
         "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": ""}}]}}]}],
    "timeline": [)" + timeline + "]}";
}

std::string str(Sim& sim, const char* id, const char* attribute = "AXValue") {
  auto v = sim.ax().copyAttribute(sim.el(id), attribute);
  if (!v.ok()) return "error " + std::to_string(int(v.error));
  if (const auto* s = v.value.get<std::string>()) return *s;
  if (const auto* n = v.value.get<int64_t>()) return std::to_string(*n);
  if (const auto* r = v.value.get<ax::Range>()) return std::to_string(r->location) + "," + std::to_string(r->length);
  return "?";
}

// Value, selected range and character count of a field.
std::string field(Sim& sim, const char* id) {
  return str(sim, id) + " [" + str(sim, id, "AXSelectedTextRange") + "] " + str(sim, id, "AXNumberOfCharacters");
}

void press(Sim& sim, uint16_t code, const std::string& characters = "", uint64_t flags = 0) {
  for (bool down : {true, false}) {
    auto e = sim.events().keyEvent(nullptr, code, down);
    e->text = platform::toUtf16(characters);
    e->flags = flags;
    sim.events().postToProcess(600, *e);
  }
}

PasteboardItem text(const std::string& t) {
  return {{kPlain, t}};
}

TEST(SimPasteboard, KeepsItemsByteForByteCountsWritersAndFailsTheNamedWrites) {
  Sim sim(desk("", "", R"("pasteboard": {"items": [
      [{"type": "public.utf8-plain-text", "text": "first"}, {"type": "public.png", "hex": "89504e47ff00"}],
      [{"type": "public.url", "text": "https://example.com"}]],
    "failingWrites": [2]}, )"));
  platform::Pasteboard& board = sim.backend.platform().pasteboard;
  const std::vector<PasteboardItem> start = {
      {{kPlain, "first"}, {"public.png", std::string("\x89PNG\xff\x00", 6)}},
      {{"public.url", "https://example.com"}}};
  EXPECT_EQ(board.items(), start);
  EXPECT_EQ(board.changeCount(), 0);

  // Clearing takes the pasteboard: the count moves and the items go.
  EXPECT_EQ(board.clear(), 1);
  EXPECT_EQ(board.changeCount(), 1);
  EXPECT_TRUE(board.items().empty());
  // A write adds without moving the count; the second write fails and adds nothing.
  const PasteboardItem marked = {{kPlain, "typed"}, {"org.nspasteboard.ConcealedType", ""}};
  EXPECT_TRUE(board.write({marked}));
  EXPECT_FALSE(board.write(start));
  EXPECT_TRUE(board.write({text("more")}));
  EXPECT_EQ(board.items(), (std::vector<PasteboardItem>{marked, text("more")}));
  EXPECT_EQ(board.changeCount(), 1);

  const Json state = sim.desktop().pasteboardState();
  EXPECT_EQ(state["changeCount"], 1);
  EXPECT_EQ(state["items"], Json::parse(R"([[{"type": "public.utf8-plain-text", "text": "typed"},
      {"type": "org.nspasteboard.ConcealedType", "text": ""}], [{"type": "public.utf8-plain-text", "text": "more"}]])"));
  ASSERT_EQ(state["history"].size(), 4u);
  EXPECT_EQ(state["history"][0], Json::parse(R"({"t": 0.0, "by": "program", "clear": true})"));
  EXPECT_EQ(state["history"][2]["ok"], false);
  EXPECT_EQ(state["history"][2]["write"][0][1], Json::parse(R"({"type": "public.png", "hex": "89504e47ff00"})"));
  EXPECT_EQ(state["history"][3]["ok"], true);
}

TEST(SimPasteboard, OtherWritersOnTheTimelineAndOnTriggersTakeIt) {
  Sim sim(desk(R"({"at": 1, "pasteboard": [[{"type": "public.utf8-plain-text", "text": "timed"}]]},
                   {"on": {"set": {"element": "field", "attribute": "AXValue"}}, "after": 0.5,
                    "pasteboard": [[{"type": "public.html", "text": "<b>x</b>"}], []]})"));
  platform::Pasteboard& board = sim.backend.platform().pasteboard;
  sim.sleep(0.9);
  EXPECT_EQ(board.changeCount(), 0);
  sim.sleep(0.2);
  EXPECT_EQ(board.changeCount(), 1);
  EXPECT_EQ(board.items(), std::vector<PasteboardItem>{text("timed")});
  ASSERT_EQ(sim.ax().setAttribute(sim.el("field"), "AXValue", std::string("v")), Error::kSuccess);
  sim.sleep(0.4);
  EXPECT_EQ(board.changeCount(), 1);
  sim.sleep(0.2);
  EXPECT_EQ(board.changeCount(), 2);
  EXPECT_EQ(board.items(), (std::vector<PasteboardItem>{{{"public.html", "<b>x</b>"}}, {}}));
  const Json history = sim.desktop().pasteboardState()["history"];
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0]["by"], "timeline");
  EXPECT_EQ(history[2]["by"], "trigger");
  EXPECT_EQ(history[3]["t"], 1.6);
}

TEST(SimPasteboard, ApplicationsCopyCutAndPasteAtOnceLaterOrNever) {
  constexpr uint64_t kCmd = input::kCommand;
  struct Case {
    const char* name;
    std::string app;                       // the application's "paste" key
    std::string board;                     // the pasteboard's plain text before
    int64_t location, length;              // the field's selection before
    std::vector<std::pair<uint16_t, uint64_t>> keys;
    double wait;
    std::string expected;                  // the field after
    std::string pasted;                    // the pasteboard's plain text after
    int64_t count;                         // its change count after
  } cases[] = {
      {"copy", "", "old", 1, 2, {{8, kCmd}}, 0, "abc [1,2] 3", "bc", 1},
      {"copy without a selection", "", "old", 3, 0, {{8, kCmd}}, 0, "abc [3,0] 3", "old", 0},
      {"cut", "", "old", 0, 1, {{7, kCmd}}, 0, "bc [0,0] 2", "a", 1},
      {"paste at once", "", "XY", 1, 1, {{9, kCmd}}, 0, "aXYc [3,0] 4", "XY", 0},
      {"select all, paste", "", kSmile, 3, 0, {{0, kCmd}, {9, kCmd}}, 0, kSmile + " [2,0] 2", kSmile, 0},
      {"V alone is no paste", "", "XY", 3, 0, {{9, 0}}, 0, "abc [3,0] 3", "XY", 0},
      {"control+V is no paste", "", "XY", 3, 0, {{9, input::kControl}}, 0, "abc [3,0] 3", "XY", 0},
      {"paste later: not yet", R"("paste": 0.5, )", "XY", 3, 0, {{9, kCmd}}, 0.4, "abc [3,0] 3", "XY", 0},
      {"paste later: landed", R"("paste": 0.5, )", "XY", 3, 0, {{9, kCmd}}, 0.6, "abcXY [5,0] 5", "XY", 0},
      {"paste never", R"("paste": "never", )", "XY", 3, 0, {{9, kCmd}}, 10, "abc [3,0] 3", "XY", 0},
      {"delete takes the selection", "", "XY", 0, 2, {{51, 0}}, 0, "c [0,0] 1", "XY", 0},
  };
  for (const Case& c : cases) {
    Sim sim(desk("", c.app, R"("pasteboard": {"items": [[{"type": "public.utf8-plain-text", "text": ")" + c.board +
                                 R"("}]]}, )"));
    sim.desktop().apply(Change::set(sim.el("field"), "AXSelectedTextRange", ax::Range{c.location, c.length}));
    for (const auto& [code, flags] : c.keys) press(sim, code, "", flags);
    sim.sleep(c.wait);
    EXPECT_EQ(field(sim, "field"), c.expected) << c.name;
    const auto items = sim.backend.platform().pasteboard.items();
    EXPECT_EQ(items, std::vector<PasteboardItem>{text(c.pasted)}) << c.name;
    EXPECT_EQ(sim.backend.platform().pasteboard.changeCount(), c.count) << c.name;
  }
}

TEST(SimPasteboard, AnApplicationPastesThePlainTextOfTheFirstItemThatHasOne) {
  Sim sim(desk("", "", R"("pasteboard": {"items": [[{"type": "public.png", "hex": "00"}],
      [{"type": "public.html", "text": "<i>no</i>"}, {"type": "public.utf8-plain-text", "text": "yes"}]]}, )"));
  press(sim, 9, "", input::kCommand);
  EXPECT_EQ(str(sim, "field"), "abcyes");
  // An empty pasteboard pastes nothing.
  sim.backend.platform().pasteboard.clear();
  press(sim, 9, "", input::kCommand);
  EXPECT_EQ(str(sim, "field"), "abcyes");
}

TEST(SimFields, SettingTheSelectedTextReplacesTheSelectionWhereItIsSettable) {
  Sim sim(desk());
  auto& ax = sim.ax();
  // The whole content selected, then replaced: what a writer of a whole text does.
  ASSERT_EQ(ax.setAttribute(sim.el("field"), "AXSelectedTextRange", ax::Range{0, 3}), Error::kSuccess);
  ASSERT_EQ(ax.setAttribute(sim.el("field"), "AXSelectedText", std::string("x\ny")), Error::kSuccess);
  EXPECT_EQ(field(sim, "field"), "x\ny [3,0] 3");
  // Within the text, over a part of it.
  ASSERT_EQ(ax.setAttribute(sim.el("field"), "AXSelectedTextRange", ax::Range{1, 1}), Error::kSuccess);
  ASSERT_EQ(ax.setAttribute(sim.el("field"), "AXSelectedText", kSmile), Error::kSuccess);
  EXPECT_EQ(field(sim, "field"), "x" + kSmile + "y [3,0] 4");
  // Where only the range is settable, the text stays.
  ASSERT_EQ(ax.setAttribute(sim.el("fixed"), "AXSelectedTextRange", ax::Range{0, 4}), Error::kSuccess);
  EXPECT_EQ(ax.setAttribute(sim.el("fixed"), "AXSelectedText", std::string("gone")), Error::kAttributeUnsupported);
  EXPECT_EQ(ax.setAttribute(sim.el("fixed"), "AXValue", std::string("gone")), Error::kAttributeUnsupported);
  EXPECT_EQ(field(sim, "fixed"), "keep [0,4] 4");
  EXPECT_EQ(str(sim, "fixed", "AXSelectedText"), "keep");
  const auto settable = [&](const char* id, const char* attribute) {
    return ax.isAttributeSettable(sim.el(id), attribute).value;
  };
  EXPECT_TRUE(settable("field", "AXSelectedText"));
  EXPECT_FALSE(settable("fixed", "AXSelectedText"));
  EXPECT_TRUE(settable("fixed", "AXSelectedTextRange"));
  EXPECT_FALSE(settable("fixed", "AXValue"));
}

TEST(SimFields, SecureFieldsHideTheirValueAsTheSceneSays) {
  struct Case {
    std::string secure;
    std::string secret;
    std::string value, count;  // read back
  } cases[] = {
      {R"({"shows": "mask"})", "hunter22", "••••••••", "8"},
      {R"({"shows": "mask"})", kSmile + kSmile + "a", "•••", "5"},
      {R"({"shows": "mask", "count": "characters"})", kSmile + kSmile + "a", "•••", "3"},
      {R"({"shows": "nothing"})", kSmile + "a", "", "3"},
      {R"({"shows": "nothing", "count": "none"})", "abc", "", "error -25205"},
      {R"({"shows": "mask"})", "", "", "0"},
  };
  for (const Case& c : cases) {
    Sim sim(desk("", "", "", c.secure));
    ASSERT_EQ(sim.ax().setAttribute(sim.el("pin"), "AXValue", c.secret), Error::kSuccess);
    EXPECT_EQ(str(sim, "pin"), c.value) << c.secure << " " << c.secret;
    EXPECT_EQ(str(sim, "pin", "AXNumberOfCharacters"), c.count) << c.secure << " " << c.secret;
    EXPECT_EQ(str(sim, "pin", "AXSelectedText"), "") << c.secure;
  }
}

TEST(SimFields, KeysTypeIntoASecureFieldThatLetsNothingOut) {
  Sim sim(desk("", "", R"("pasteboard": {"items": [[{"type": "public.utf8-plain-text", "text": "board"}]]}, )"));
  sim.desktop().apply(Change::set(sim.el("pin"), "AXFocused", true));
  for (const std::string& c : {std::string("s"), std::string("3"), kSmile}) press(sim, 0, c);
  EXPECT_EQ(str(sim, "pin"), "•••");
  EXPECT_EQ(str(sim, "pin", "AXNumberOfCharacters"), "4");
  // Select all, then copy and cut: the pasteboard keeps what it had, and the field its secret.
  press(sim, 0, "", input::kCommand);
  press(sim, 8, "", input::kCommand);
  press(sim, 7, "", input::kCommand);
  EXPECT_EQ(sim.backend.platform().pasteboard.items(), std::vector<PasteboardItem>{text("board")});
  EXPECT_EQ(str(sim, "pin"), "•••");
  press(sim, 51);
  EXPECT_EQ(str(sim, "pin"), "");
  EXPECT_EQ(str(sim, "pin", "AXNumberOfCharacters"), "0");
}

TEST(SimFields, SlidersUnreadableFieldsAndWebAreasAreSceneShapes) {
  Sim sim(R"({"version": 1, "applications": [{"pid": 600, "active": true, "windows": [
    {"number": 60, "frame": [0, 0, 400, 300], "tree": {"children": [
      {"id": "slider", "role": "AXSlider", "settable": ["AXValue"], "attributes": {"AXValue": 0.25}},
      {"id": "web", "role": "AXWebArea", "children": [{"role": "AXGroup", "children": [
        {"id": "inner", "role": "AXTextField", "errors": {"AXValue": -25212}}]}]}]}}]}]})");
  auto& ax = sim.ax();
  ASSERT_EQ(ax.setAttribute(sim.el("slider"), "AXValue", 0.5), Error::kSuccess);
  EXPECT_EQ(ax.copyAttribute(sim.el("slider"), "AXValue").value, ax::Value(0.5));
  EXPECT_EQ(ax.copyAttribute(sim.el("inner"), "AXValue").error, Error::kNoValue);
  auto parent = ax.copyAttribute(sim.el("inner"), "AXParent");
  auto grand = ax.copyAttribute(*parent.value.get<ax::Element>(), "AXParent");
  EXPECT_EQ(*grand.value.get<ax::Element>(), sim.el("web"));
}

TEST(SimFields, TheSceneRefusesAMalformedSecureFieldPasteAndPasteboard) {
  const std::string bad[] = {
      desk("", "", "", R"({"shows": "stars"})"),
      desk("", "", "", R"({"count": 3})"),
      desk("", R"("paste": "soon", )"),
      desk("", R"("paste": -1, )"),
      desk("", "", R"("pasteboard": {"items": [[{"type": "x", "hex": "abc"}]]}, )"),
      desk("", "", R"("pasteboard": {"items": [[{"type": "x", "hex": "zz"}]]}, )"),
      desk("", "", R"("pasteboard": {"items": [[{"type": "x", "text": "a", "hex": "00"}]]}, )"),
      desk("", "", R"("pasteboard": {"items": [[{"text": "a"}]]}, )"),
      desk("", "", R"("pasteboard": {"failingWrites": [0]}, )"),
      desk(R"({"at": 1, "pasteboard": [{"type": "x", "text": "a"}]})"),
  };
  for (const std::string& scene : bad) EXPECT_THROW(platform::sim::parseScene(scene), platform::sim::SceneError) << scene;
}

}  // namespace sim_pasteboard_test
