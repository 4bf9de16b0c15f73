// The walk's bounds and order: the element budget, the caps on control and text lines, repeated
// text lines, elements whose children come apart from their batch, skipped roles, a walk inside
// one element, and trees far deeper than any call stack would allow.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "main/Reader.h"

namespace tavrin {
namespace reader_walk_test {

using platform::Json;
using platform::ax::Element;
using simtest::Call;

constexpr std::string_view CAPPED_NOTE =
    "창이 커서 앞부분만 읽었다 — find(그 말이 든 것만) · within(표 하나의 안만)으로 좁혀 읽어라";

std::string app(const std::string& children) {
  return R"({"version": 1, "applications": [{"pid": 61, "bundleId": "com.example.big", "windows": [
    {"number": 1, "title": "Big", "frame": [0, 0, 800, 600], "tree": {"id": "win", "children": [)" +
         children + "]}}]}]}";
}

std::string text(const std::string& value) {
  return R"({"role": "AXStaticText", "attributes": {"AXValue": ")" + value + R"("}})";
}

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

struct Walked {
  explicit Walked(const std::string& scene) : on(scene) {}
  Json listing(Reader::Opts opts = {}) { return Reader::walk(Target{"com.example.big"}, on.sim.el("win"), opts).listing; }
  simtest::Installed on;
};

TEST(ReaderWalk, TheBudgetEndsTheWalkAfterItsLastElementWithTheCappedNoteLast) {
  // A table that shows one of its three rows writes its note before the budget runs out.
  Walked w(app(R"({"role": "AXScrollArea", "frame": [0, 0, 800, 20], "children": [
      {"role": "AXTable", "frame": [0, 0, 800, 60], "children": [
        {"role": "AXRow", "frame": [0, 0, 800, 20]}, {"role": "AXRow", "frame": [0, 20, 800, 20]},
        {"role": "AXRow", "frame": [0, 40, 800, 20]}]}]},
    {"repeat": {"count": 8000, "element": {"role": "AXGroup"}}},
    {"id": "last", "role": "AXButton", "title": "Never"})"));
  const Json listing = w.listing();
  EXPECT_EQ(listing["elements"], 8000);
  EXPECT_EQ(listing["capped"], true);
  EXPECT_EQ(listing["note"], "「표」 3줄 중 보이는 1줄만 읽었다 — 더 보려면 app.scroll, 찾으려면 find(모든 줄에서 "
                             "찾는다) " + std::string(CAPPED_NOTE));
  EXPECT_EQ(listing["controls"], Json::array());
  EXPECT_EQ(w.on.sim.desktop().calls(w.on.sim.el("last"), Call::kBatchedRead), 0);
}

TEST(ReaderWalk, AWindowWithinTheBudgetIsNotCapped) {
  // The window, the table's area, the table, its visible row and 7996 groups: exactly the budget.
  Walked w(app(R"({"role": "AXScrollArea", "frame": [0, 0, 800, 20], "children": [
      {"role": "AXTable", "frame": [0, 0, 800, 60], "children": [{"role": "AXRow", "frame": [0, 0, 800, 20]}]}]},
    {"repeat": {"count": 7995, "element": {"role": "AXGroup"}}},
    {"role": "AXButton", "title": "Last"})"));
  const Json listing = w.listing();
  EXPECT_EQ(listing["elements"], 8000);
  EXPECT_FALSE(listing.contains("capped"));
  EXPECT_FALSE(listing.contains("note"));
  EXPECT_EQ(listing["controls"], Json::array({"[e1] 버튼 「Last」"}));
}

TEST(ReaderWalk, ControlLinesStopAtTheCapWhileTextGoesOn) {
  Walked w(app(R"({"repeat": {"count": 401, "from": 1, "element": {"role": "AXButton", "title": "B{i}"}}}, )" +
               text("after")));
  const Json listing = w.listing();
  ASSERT_EQ(listing["controls"].size(), 400u);
  EXPECT_EQ(listing["controls"][399], "[e400] 버튼 「B400」");
  EXPECT_EQ(listing["capped"], true);
  EXPECT_EQ(listing["note"], CAPPED_NOTE);
  EXPECT_EQ(listing["text"], "after");
  EXPECT_EQ(listing["elements"], 403);
  // The 401st button was never given a ref.
  EXPECT_EQ(Reader::refs(Target{"com.example.big"}).size(), 400u);
}

TEST(ReaderWalk, TextLinesStopAtTheirBoundInCharactersAndLaterShorterOnesStillFit) {
  // 5000 Hangul syllables are 15000 bytes but 5000 characters.
  const std::string a = repeated("가", 5000), b(5000, 'b'), c(3000, 'c'), d(1997, 'd');
  Walked w(app(text(a) + "," + text(b) + "," + text(c) + "," + text(d) + "," + text("e")));
  const Json listing = w.listing();
  // 5001 + 5001 + 1998 = 12000 characters with their breaks; the 3000 did not fit, nor the last.
  EXPECT_EQ(listing["text"], a + "\n" + b + "\n" + d);
  EXPECT_EQ(listing["cut"], true);
  EXPECT_FALSE(listing.contains("capped"));
}

TEST(ReaderWalk, ATextLineRepeatsOnlyAfterThreeOthers) {
  Walked w(app(text("X") + "," + text("X") + "," + text("X") + "," + text("X") + "," + text("A") + "," + text("X") +
               "," + text("B") + "," + text("C") + "," + text("D") + "," + text("X")));
  EXPECT_EQ(w.listing()["text"], "X\nA\nB\nC\nD\nX");
}

TEST(ReaderWalk, ChildrenMissingFromTheBatchAreReadAloneAndSkippedRolesAreNotEntered) {
  Walked w(app(R"({"id": "refusing", "role": "AXGroup", "batchError": -25205, "children": [
      {"role": "AXButton", "title": "Inside"}]},
    {"id": "plain", "role": "AXGroup", "children": [{"role": "AXButton", "title": "Plain"}]},
    {"id": "bar", "role": "AXScrollBar", "children": [{"id": "thumb", "role": "AXButton", "title": "Thumb"}]})"));
  const Json listing = w.listing();
  EXPECT_EQ(listing["controls"], Json::array({"[e1] 버튼 「Inside」", "[e2] 버튼 「Plain」"}));
  // The window, two groups, two buttons and the scroll bar; not the thumb.
  EXPECT_EQ(listing["elements"], 6);
  platform::sim::Desktop& d = w.on.sim.desktop();
  EXPECT_EQ(d.calls(w.on.sim.el("refusing"), Call::kRead, "AXChildren"), 1);
  EXPECT_EQ(d.calls(w.on.sim.el("plain"), Call::kRead, "AXChildren"), 0);
  EXPECT_EQ(d.calls(w.on.sim.el("bar"), Call::kRead), 0);
  EXPECT_EQ(d.calls(w.on.sim.el("thumb"), Call::kBatchedRead), 0);
}

TEST(ReaderWalk, WithinReadsOneElementButSpeaksOfItsWindow) {
  Walked w(app(text("Outside") + R"(, {"id": "list", "role": "AXList", "children": [)" + text("One") + "," +
               text("Two") + R"(]}, {"id": "nothing", "role": "AXGroup", "children": [{"role": "AXGroup"}]})"));
  Json listing = w.listing({.within = w.on.sim.el("list")});
  EXPECT_EQ(listing["text"], "One\nTwo");
  EXPECT_EQ(listing["elements"], 3);
  listing = w.listing({.within = w.on.sim.el("nothing")});
  EXPECT_EQ(listing["elements"], 2);
  EXPECT_EQ(listing["empty"],
            "이 창(Big)에서 글자를 못 찾았다 — 요소 2개. 직접 그린 창은 접근성으로 안 읽힌다. 셸 · 스크립트로 파고들지 "
            "말고, 다른 창(window)을 고르거나 app.shot 으로 화면을 보거나 사용자에게 무엇이 보이는지 물어라.");
}

// A tree of nested groups as deep as asked, made up as it is read, with a button at the bottom:
// an application that nests elements far deeper than a listing's budget.
class Chain final : public platform::ax::Accessibility {
 public:
  explicit Chain(uint64_t depth) : depth_(depth) {}
  bool isProcessTrusted() override { return true; }
  bool isProcessTrustedWithPrompt() override { return true; }
  Element applicationElement(pid_t pid) override { return {pid, 0}; }
  Element systemWideElement() override { return {}; }
  platform::ax::Error setMessagingTimeout(const Element&, float) override { return {}; }
  platform::ax::Result<platform::ax::Value> copyAttribute(const Element&, std::string_view) override {
    return {platform::ax::Error::kNoValue};
  }
  platform::ax::Result<platform::ax::Value> copyMultipleAttributes(
      const Element& e, std::span<const std::string_view> names) override {
    platform::ax::Array values;
    for (std::string_view name : names) {
      if (name == "AXRole") {
        values.emplace_back(e.node == depth_ ? "AXButton" : "AXGroup");
      } else if (name == "AXTitle" && e.node == depth_) {
        values.emplace_back("Bottom");
      } else if (name == "AXChildren") {
        platform::ax::Array children;
        if (e.node < depth_) children.emplace_back(Element{e.pid, e.node + 1});
        values.emplace_back(std::move(children));
      } else {
        values.emplace_back(platform::ax::ErrorMarker{platform::ax::Error::kNoValue});
      }
    }
    return {platform::ax::Error::kSuccess, std::move(values)};
  }
  platform::ax::Result<bool> isAttributeSettable(const Element&, std::string_view) override { return {}; }
  platform::ax::Result<std::vector<std::string>> copyActionNames(const Element&) override { return {}; }
  platform::ax::Error performAction(const Element&, std::string_view) override { return {}; }
  platform::ax::Error setAttribute(const Element&, std::string_view, const platform::ax::Value&) override {
    return {};
  }
  platform::ax::Result<platform::ax::Value> copyParameterizedAttribute(const Element&, std::string_view,
                                                                       const platform::ax::Value&) override {
    return {};
  }
  platform::ax::Result<Element> elementAtPosition(const Element&, float, float) override { return {}; }
  platform::ax::Result<pid_t> pidOf(const Element& e) override { return {platform::ax::Error::kSuccess, e.pid}; }
  platform::ax::Result<uint32_t> windowNumber(const Element&) override { return {}; }
  platform::ax::Result<std::shared_ptr<platform::ax::Observer>> createObserver(pid_t,
                                                                             platform::ax::ObserverCallback) override {
    return {platform::ax::Error::kFailure};
  }

 private:
  uint64_t depth_;
};

// Runs `body` on a thread whose stack holds a few hundred kilobytes, as worker threads have: a
// walk that descended by calling itself would overflow it long before the budget ends.
template <class F>
void onSmallStack(F body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 * 1024);
  pthread_t thread;
  auto run = [](void* p) -> void* {
    (*static_cast<F*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(ReaderWalk, TreesDeeperThanAnyStackAreWalkedWithinTheBudget) {
  simtest::Installed on(R"({"version": 1})");
  platform::Platform& real = on.sim.backend.platform();
  for (uint64_t depth : {uint64_t(7999), uint64_t(1000000)}) {
    Reader::state() = {};
    Chain chain(depth);
    platform::Platform p = platform::replaced(real, {.ax = &chain});
    platform::Install install(p);
    Json listing;
    onSmallStack([&] { listing = Reader::walk(Target{"com.example.deep"}, Element{9, 0}, {}).listing; });
    EXPECT_EQ(listing["elements"], 8000) << depth;
    if (depth == 7999) {
      EXPECT_EQ(listing["controls"], Json::array({"[e1] 버튼 「Bottom」"}));
      EXPECT_FALSE(listing.contains("capped"));
    } else {
      EXPECT_EQ(listing["capped"], true);
    }
  }
}

}  // namespace reader_walk_test
}  // namespace tavrin
