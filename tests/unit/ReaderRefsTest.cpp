// Element refs: one table per application, numbers that only grow, elements told apart by hash
// and equality, and the two ways a ref goes stale.
#include <gtest/gtest.h>

#include <string>

#include "ProgramFixture.h"
#include "main/Fail.h"
#include "main/Reader.h"

namespace tavrin {
namespace reader_refs_test {

using platform::ax::Element;
using simtest::Change;

TEST(ReaderRefs, NewElementsCountUpAndKnownOnesKeepTheirRef) {
  Reader::Refs refs;
  const Element a{7, 3}, b{7, 4}, c{8, 3};
  EXPECT_EQ(refs.id(a), "e1");
  EXPECT_EQ(refs.id(b), "e2");
  EXPECT_EQ(refs.id(a), "e1");
  EXPECT_EQ(refs.id(Element{7, 3}), "e1");  // another handle of the same element
  EXPECT_EQ(refs.id(c), "e3");
  EXPECT_EQ(refs.find("e2"), b);
  EXPECT_EQ(refs.find("e4"), std::nullopt);
  EXPECT_EQ(refs.size(), 3u);
}

TEST(ReaderRefs, ElementsWhoseHashesCollideGetTheirOwnRefs) {
  const Element a{2, 0}, b{0, uint64_t(2) << 40};
  ASSERT_EQ(platform::ax::ElementHash()(a), platform::ax::ElementHash()(b));
  Reader::Refs refs;
  EXPECT_EQ(refs.id(a), "e1");
  EXPECT_EQ(refs.id(b), "e2");
  EXPECT_EQ(refs.id(b), "e2");
  EXPECT_EQ(refs.id(a), "e1");
  EXPECT_EQ(refs.find("e1"), a);
  EXPECT_EQ(refs.find("e2"), b);
}

TEST(ReaderRefs, PastTheLimitTheTableEmptiesAndTheNumberingGoesOn) {
  Reader::Refs refs;
  for (uint64_t n = 1; n <= Reader::REFS_MAX + 1; ++n) refs.id(Element{5, n});
  EXPECT_EQ(refs.size(), 30001u);
  EXPECT_EQ(refs.find("e30001"), (Element{5, 30001}));
  EXPECT_EQ(refs.id(Element{5, 30001}), "e30001");  // known: no new ref, no emptying
  EXPECT_EQ(refs.id(Element{5, 40000}), "e30002");
  EXPECT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs.find("e1"), std::nullopt);
  EXPECT_EQ(refs.find("e30001"), std::nullopt);
  // An element met again after the emptying is a new one to the table.
  EXPECT_EQ(refs.id(Element{5, 1}), "e30003");
}

constexpr std::string_view kScene = R"({"version": 1, "applications": [
  {"pid": 31, "bundleId": "com.example.Notes", "windows": [
    {"number": 1, "title": "Notes", "frame": [0, 0, 300, 200], "tree": {"children": [
      {"id": "keep", "role": "AXButton", "title": "Keep"},
      {"id": "gone", "role": "AXButton", "title": "Gone"}]}}]},
  {"pid": 32, "bundleId": "com.example.other"}]})";

class ReaderElementTest : public simtest::ProgramTest {
 protected:
  ReaderElementTest() : ProgramTest(kScene) {
    Reader::Refs& refs = Reader::refs(notes);
    refs.id(el("keep"));  // e1
    refs.id(el("gone"));  // e2
    for (int i = 0; i < 5; ++i) refs.id(Element{31, uint64_t(100 + i)});  // up to e7, none alive
  }
  Fail failure(const Target& target, std::string_view ref) {
    return simtest::failure([&] { Reader::element(target, ref); });
  }
  const Target notes{"com.example.Notes"};
};

TEST_F(ReaderElementTest, RefsResolveWithBracketsSpacesAndAnyCase) {
  for (std::string_view ref : {"e1", "[e1]", "[E1]", "  [ e1 ] ", "E1"}) {
    EXPECT_EQ(Reader::element(notes, ref), el("keep")) << ref;
  }
  // Bundle identifiers that differ only in case name one table.
  EXPECT_EQ(Reader::element(Target{"COM.EXAMPLE.NOTES"}, "e1"), el("keep"));
}

TEST_F(ReaderElementTest, UnknownRefsAreStale) {
  struct Case {
    std::string_view ref;
    std::string message;
  };
  const Case cases[] = {
      {"e8", "[e8] 을 모른다 — app.read 로 다시 읽고 그 표를 써라"},
      {"[e01]", "[e01] 을 모른다 — app.read 로 다시 읽고 그 표를 써라"},
      // Only spaces are trimmed: a tab stays and makes the ref one never issued.
      {"e1\t", "[e1\t] 을 모른다 — app.read 로 다시 읽고 그 표를 써라"},
      {"[ÉX]", "[éx] 을 모른다 — app.read 로 다시 읽고 그 표를 써라"},
      {"", "[] 을 모른다 — app.read 로 다시 읽고 그 표를 써라"},
  };
  for (const Case& c : cases) {
    const Fail f = failure(notes, c.ref);
    EXPECT_EQ(f.code, "stale_ref") << c.ref;
    EXPECT_EQ(f.message, c.message) << c.ref;
    EXPECT_EQ(f.extra, platform::Json::object()) << c.ref;
  }
}

TEST_F(ReaderElementTest, ARefOfAnotherApplicationIsUnknownAndMakesNoTable) {
  EXPECT_EQ(failure(Target{"com.example.other"}, "e1").message, "[e1] 을 모른다 — app.read 로 다시 읽고 그 표를 써라");
  EXPECT_EQ(Reader::state().tables.count("com.example.other"), 0u);
  EXPECT_EQ(Reader::state().tables.size(), 1u);
}

TEST_F(ReaderElementTest, AnElementThatIsGoneIsStaleInItsOwnWords) {
  sim.desktop().apply(Change::remove(el("gone")));
  const Fail f = failure(notes, "[E2]");
  EXPECT_EQ(f.code, "stale_ref");
  EXPECT_EQ(f.message, "[e2] 이 없어졌다(창이 닫혔거나 다시 그려졌다) — app.read 로 다시 읽어라");
  // The table keeps the element and its number.
  EXPECT_EQ(Reader::refs(notes).find("e2"), el("gone"));
  EXPECT_EQ(Reader::element(notes, "e1"), el("keep"));
  sim.desktop().apply(Change::quit(31));
  EXPECT_EQ(failure(notes, "e1").message, "[e1] 이 없어졌다(창이 닫혔거나 다시 그려졌다) — app.read 로 다시 읽어라");
}

}  // namespace reader_refs_test
}  // namespace tavrin
