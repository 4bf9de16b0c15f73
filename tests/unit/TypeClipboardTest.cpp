// The paste borrows the user's clipboard: the typed text is its one item, marked so that clipboard
// tools leave it alone, and the user's items go back afterwards on every way out, unless another
// writer took the clipboard in the meantime.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "TypeFixture.h"
#include "main/Actions.h"

namespace type_clipboard_test {

using namespace simtest;
using platform::Json;
using platform::PasteboardItem;

const std::string USERS = R"([
    [{"type": "public.utf8-plain-text", "text": "mine"}, {"type": "public.png", "hex": "89504e470d0a1a0a00ff"}],
    [{"type": "public.html", "text": "<b>x</b>"}, {"type": "com.example.private", "text": ""}]])";

std::string board(const std::string& items, const std::string& failing = "[]") {
  return R"("pasteboard": {"items": )" + items + R"(, "failingWrites": )" + failing + "}, ";
}

// The typed item as the pasteboard's history shows it.
Json typedItem(const std::string& text) {
  return Json::array({Json::array({{{"type", "public.utf8-plain-text"}, {"text", text}},
                                   {{"type", "org.nspasteboard.ConcealedType"}, {"text", ""}},
                                   {{"type", "org.nspasteboard.TransientType"}, {"text", ""}}})});
}

// The history without times.
Json history(Sim& sim) {
  Json out = Json::array();
  const Json state = sim.desktop().pasteboardState();
  for (Json entry : state["history"]) {
    entry.erase("t");
    out.push_back(std::move(entry));
  }
  return out;
}

Json cleared(const char* by = "program") {
  return {{"by", by}, {"clear", true}};
}
Json wrote(Json items, bool ok = true, const char* by = "program") {
  return {{"by", by}, {"write", std::move(items)}, {"ok", ok}};
}

TEST(TypeClipboard, TheUsersItemsComeBackByteForByte) {
  Installed on(Editor{.top = board(USERS)}.scene());
  const Json reply = ask(typing(on.sim, "webField", "hello", granted()));
  ASSERT_EQ(reply["ok"], true) << reply;
  EXPECT_FALSE(reply["result"].contains("clipboard"));
  const Json users = Json::parse(USERS);
  EXPECT_EQ(on.sim.desktop().pasteboardState()["items"], users);
  EXPECT_EQ(history(on.sim), Json::array({cleared(), wrote(typedItem("hello")), cleared(), wrote(users)}));
}

TEST(TypeClipboard, AnEmptyClipboardIsLeftEmpty) {
  Installed on(Editor{}.scene());
  const Json reply = ask(typing(on.sim, "webField", "hello", granted()));
  ASSERT_EQ(reply["ok"], true) << reply;
  EXPECT_FALSE(reply["result"].contains("clipboard"));
  EXPECT_EQ(on.sim.desktop().pasteboardState()["items"], Json::array());
  EXPECT_EQ(history(on.sim), Json::array({cleared(), wrote(typedItem("hello")), cleared()}));
}

// The text never lands, so the paste waits its three seconds; another application copies during
// them and keeps what it copied.
TEST(TypeClipboard, AnotherWriterDuringTheWaitIsLeftAlone) {
  const std::string theirs = R"([[{"type": "public.utf8-plain-text", "text": "theirs"}]])";
  Installed on(Editor{.app = R"("paste": "never",)",
                      .top = board(USERS),
                      .timeline = R"({"at": 1.5, "pasteboard": )" + theirs + "}"}
                   .scene());
  on.sim.desktop().startTimeline(nullptr);
  const Json reply = ask(typing(on.sim, "", "hello", granted()));
  ASSERT_EQ(reply["ok"], true) << reply;
  EXPECT_FALSE(reply["result"].contains("clipboard"));
  EXPECT_EQ(reply["result"]["verified"], false);
  EXPECT_EQ(on.sim.desktop().pasteboardState()["items"], Json::parse(theirs));
  EXPECT_EQ(history(on.sim), Json::array({cleared(), wrote(typedItem("hello")), cleared("timeline"),
                                          wrote(Json::parse(theirs), true, "timeline")}));
}

TEST(TypeClipboard, AFailedWriteBackIsPartial) {
  Installed on(Editor{.top = board(USERS, "[2]")}.scene());
  const Json reply = ask(typing(on.sim, "webField", "hello", granted()));
  ASSERT_EQ(reply["ok"], true) << reply;
  EXPECT_EQ(reply["result"]["clipboard"], "partial");
  EXPECT_EQ(reply["result"]["verified"], true);
  EXPECT_EQ(history(on.sim),
            Json::array({cleared(), wrote(typedItem("hello")), cleared(), wrote(Json::parse(USERS), false)}));
}

// Each way out of the paste after the clipboard was taken: what the caller sees, and what the
// clipboard holds afterwards.
TEST(TypeClipboard, EveryWayOutPutsTheClipboardBack) {
  const Json users = Json::parse(USERS);
  const Json theirs = Json::array({Json::array({{{"type", "public.utf8-plain-text"}, {"text", "theirs"}}})});
  struct Case {
    std::string name;
    std::string failing;  // the program's write calls that fail
    bool thrown;          // the press fails with an error that is not a Fail
    bool otherWriter;     // another application copies just before the press fails
    std::string code;     // the Fail that comes out; empty: another error
    bool partial;
    Json items;  // afterwards
  } cases[] = {
      {"the press fails", "[]", false, false, "aborted", false, users},
      {"the press throws", "[]", true, false, "", false, users},
      {"the typed item cannot be written", "[1]", false, false, "failed", false, users},
      {"another writer, then the press fails", "[]", false, true, "aborted", false, theirs},
      {"the press fails and the write-back too", "[2]", false, false, "aborted", true, Json::array()},
  };
  for (const Case& c : cases) {
    Installed on(Editor{.top = board(USERS, c.failing)}.scene());
    Sim& sim = on.sim;
    int presses = 0;
    tavrin::Actions::state().keyPrecondition = [&] {
      ++presses;
      if (c.otherWriter) {
        platform::sim::Change copy;
        copy.kind = platform::sim::Change::Kind::kPasteboard;
        copy.items = {{{platform::kPlainTextType, "theirs"}}};
        sim.desktop().apply(copy);
      }
      if (c.thrown) throw std::runtime_error("broken");
      throw tavrin::Fail("aborted", "사용자 입력");
    };
    std::string code;
    Json extra;
    try {
      tavrin::Actions::paste("hello", sim.el("note"), false);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const tavrin::Fail& f) {
      code = f.code;
      extra = f.extra;
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(presses, c.code == "failed" ? 0 : 1) << c.name;
    if (!c.code.empty()) {
      EXPECT_EQ(extra.value("clipboard", ""), c.partial ? "partial" : "") << c.name;
    }
    EXPECT_EQ(sim.desktop().pasteboardState()["items"], c.items) << c.name;
    EXPECT_EQ(attribute(sim, "note", "AXValue"), "ab") << c.name << ": nothing was pasted";
  }
}

}  // namespace type_clipboard_test
