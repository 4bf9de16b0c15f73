// The reader's role tables, the test for controls whose name says nothing, titles of label
// elements, and finding a control by its label.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "main/Actions.h"
#include "main/Fail.h"
#include "main/Reader.h"

namespace tavrin {
namespace reader_labels_test {

using platform::ax::Element;

std::set<std::string_view> setOf(std::span<const std::string_view> table) {
  return {table.begin(), table.end()};
}

TEST(ReaderTables, HoldTheirRoles) {
  EXPECT_EQ(setOf(Reader::SKIP), (std::set<std::string_view>{"AXScrollBar", "AXValueIndicator", "AXGrowArea",
                                                               "AXColumn", "AXSplitter", "AXMenuBar"}));
  EXPECT_EQ(setOf(Reader::PRESSABLE),
            (std::set<std::string_view>{"AXButton", "AXMenuButton", "AXCheckBox", "AXRadioButton", "AXPopUpButton",
                                        "AXComboBox", "AXLink", "AXMenuItem", "AXRow", "AXCell",
                                        "AXDisclosureTriangle", "AXTab", "AXImage"}));
  EXPECT_EQ(setOf(Reader::TEXTUAL), (std::set<std::string_view>{"AXTextField", "AXTextArea", "AXComboBox"}));
  struct Case {
    std::string_view subrole;
    std::optional<std::string_view> name;
  };
  const Case cases[] = {{"AXCloseButton", "닫기"},         {"AXMinimizeButton", "최소화"},
                        {"AXZoomButton", "확대"},          {"AXFullScreenButton", "전체 화면"},
                        {"AXToolbarButton", std::nullopt}, {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(Reader::windowButton(c.subrole), c.name) << c.subrole;
}

// Each name is found at its place, and no other text is: not one that differs only in the middle of
// a long name, where the lookup's hash does not look, nor one a byte longer or shorter.
TEST(ReaderTables, FindOnlyTheirOwnNames) {
  auto check = [](const auto& table) {
    size_t at = 0;
    for (std::string_view name : table) {
      EXPECT_EQ(table.find(name), at++) << name;
      std::string middle(name);
      middle[middle.size() / 2] ^= 0x20;
      for (const std::string& other : {middle, std::string(name.substr(1)), std::string(name) + "s",
                                       std::string(name.substr(0, name.size() - 1))}) {
        EXPECT_FALSE(table.contains(other)) << other;
      }
    }
    EXPECT_FALSE(table.contains(""));
  };
  check(Reader::SKIP);
  check(Reader::PRESSABLE);
  check(Reader::TEXTUAL);
}

TEST(ReaderUnnamed, OnlyButtonsMenuButtonsAndLinksWithGenericLabels) {
  struct Case {
    std::string_view role, label;
    bool unnamed;
  };
  const Case cases[] = {
      {"AXButton", "  Button \n", true}, {"AXButton", "버튼", true},     {"AXButton", "단추", true},
      {"AXLink", "", true},              {"AXLink", "LINK", true},       {"AXLink", "링크", true},
      {"AXMenuButton", "Menu Button", true}, {"AXMenuButton", "메뉴 버튼", true},
      {"AXCheckBox", "button", false},   {"AXButton", "Buttons", false}, {"AXButton", "menu  button", false},
      {"AXRow", "", false},              {"AXButton", "Save", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Reader::unnamed(c.role, c.label), c.unnamed) << c.role << " " << c.label;
}

constexpr std::string_view kScene = R"({"version": 1, "applications": [
  {"pid": 41, "bundleId": "com.example.editor", "windows": [
    {"number": 1, "title": "Editor", "frame": [0, 0, 600, 400], "tree": {"id": "win", "children": [
      {"id": "close", "role": "AXButton", "attributes": {"AXSubrole": "AXCloseButton"}},
      {"id": "plain", "role": "AXButton", "title": "버튼"},
      {"id": "valued", "role": "AXButton", "attributes": {"AXValue": "Button"}},
      {"id": "colon", "role": "AXStaticText", "attributes": {"AXValue": "Name:"}},
      {"id": "wide", "role": "AXStaticText", "attributes": {"AXValue": "Name："}},
      {"id": "spaced", "role": "AXStaticText", "attributes": {"AXValue": " Name :\t"}},
      {"id": "only", "role": "AXStaticText", "attributes": {"AXValue": ":"}},
      {"id": "twice", "role": "AXStaticText", "attributes": {"AXValue": "Name::"}},
      {"id": "titled", "role": "AXStaticText", "title": "Title", "attributes": {"AXValue": " ", "AXDescription": "Desc"}},
      {"id": "described", "role": "AXImage", "attributes": {"AXDescription": "Desc"}},
      {"id": "secret", "role": "AXTextField", "title": "PIN",
       "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": "4321"}},
      {"id": "secretOnly", "role": "AXTextField", "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": "4321"}},
      {"id": "unanswered", "role": "AXTextField", "attributes": {"AXValue": "4321"}, "errors": {"AXSubrole": -25204}},
      {"id": "unansweredTitled", "role": "AXTextArea", "title": "Token", "attributes": {"AXValue": "4321"},
       "errors": {"AXSubrole": -25204}},
      {"id": "subroleless", "role": "AXTextField", "attributes": {"AXValue": "Kim:"}, "errors": {"AXSubrole": -25205}},
      {"id": "unansweredText", "role": "AXStaticText", "attributes": {"AXValue": "Mail:"}, "errors": {"AXSubrole": -25204}},
      {"id": "saveAs", "role": "AXMenuItem", "title": "Save As…"},
      {"id": "saveLink", "role": "AXLink", "title": "Save"},
      {"id": "save", "role": "AXButton", "title": "Save"},
      {"id": "saveCell", "role": "AXCell", "title": "Save"},
      {"id": "draft", "role": "AXTextField", "title": "Note", "settable": ["AXValue"], "attributes": {"AXValue": "Keep this"}},
      {"id": "openFile", "role": "AXCell", "title": "Open file"},
      {"id": "openLater", "role": "AXImage", "attributes": {"AXDescription": "Open later"}}]}}]}]})";

class ReaderLabelsTest : public simtest::ProgramTest {
 protected:
  ReaderLabelsTest() : ProgramTest(kScene) {}
  Fail failure(std::optional<std::string_view> label) {
    return simtest::failure([&] { Reader::byLabel(editor, el("win"), label); });
  }
  const Target editor{"com.example.editor"};
};

TEST_F(ReaderLabelsTest, AmbiguousControlsAreUnnamedButNeverTitleBarButtons) {
  EXPECT_FALSE(Reader::ambiguousControl(el("close")));
  EXPECT_TRUE(Reader::ambiguousControl(el("plain")));
  // The label is the first of title, description and value.
  EXPECT_TRUE(Reader::ambiguousControl(el("valued")));
  EXPECT_FALSE(Reader::ambiguousControl(el("save")));
  EXPECT_FALSE(Reader::ambiguousControl(el("colon")));  // a text is no button
}

TEST_F(ReaderLabelsTest, TitleOfTakesValueTitleDescriptionWithoutOneTrailingColon) {
  struct Case {
    const char* id;
    std::string title;
  };
  const Case cases[] = {
      {"colon", "Name"},  {"wide", "Name"},       {"spaced", "Name"}, {"only", ""},
      {"twice", "Name:"}, {"titled", "Title"},    {"described", "Desc"},
      // A password field labelling another control lends it its title, never its value.
      {"secret", "PIN"},  {"secretOnly", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Reader::titleOf(el(c.id)), c.title) << c.id;
  EXPECT_EQ(Actions::label(el("secret")), "PIN");
  EXPECT_EQ(Actions::label(el("secretOnly")), "");
  // Nor does a text input whose subrole did not answer: it may be one. A field without a subrole,
  // or a text whose subrole did not answer, is none.
  struct Unanswered {
    const char* id;
    std::string title, label;
  };
  const Unanswered unanswered[] = {
      {"unanswered", "", ""},
      {"unansweredTitled", "Token", "Token"},
      {"subroleless", "Kim", "Kim:"},
      {"unansweredText", "Mail", "Mail:"},
  };
  for (const Unanswered& u : unanswered) {
    EXPECT_EQ(Reader::titleOf(el(u.id)), u.title) << u.id;
    EXPECT_EQ(Actions::label(el(u.id)), u.label) << u.id;
  }
}

TEST_F(ReaderLabelsTest, ByLabelPrefersExactLabelsThenPreferredRolesThenTheFirstMet) {
  struct Case {
    std::string_view label;
    const char* id;
  };
  const Case cases[] = {
      // The link and the button both match exactly with a preferred role: the first met wins
      // over the button, and both over the menu item that only contains the label.
      {" save ", "saveLink"},
      {"SAVE AS", "saveAs"},
      {"save as…", "saveAs"},
      // Two cells of other roles contain it; the first met wins.
      {"open", "openFile"},
      {"open later", "openLater"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reader::byLabel(editor, el("win"), c.label), el(c.id)) << c.label;
}

TEST_F(ReaderLabelsTest, ByLabelWeighsExactAgainstContainingAndRoles) {
  // Without the link and the button the exact cell (1) wins over the containing menu item (10).
  sim.desktop().apply(simtest::Change::remove(el("saveLink")));
  sim.desktop().apply(simtest::Change::remove(el("save")));
  EXPECT_EQ(Reader::byLabel(editor, el("win"), "Save"), el("saveCell"));
  sim.desktop().apply(simtest::Change::remove(el("saveCell")));
  EXPECT_EQ(Reader::byLabel(editor, el("win"), "Save"), el("saveAs"));
}

TEST_F(ReaderLabelsTest, ByLabelFailsForBlankAndUnknownLabels) {
  for (std::optional<std::string_view> label : {std::optional<std::string_view>(" \t "),
                                                std::optional<std::string_view>()}) {
    const Fail f = failure(label);
    EXPECT_EQ(f.code, "bad_request");
    EXPECT_EQ(f.message, "ref · label 중 하나가 필요하다");
  }
  Fail f = failure("  Publish Now ");
  EXPECT_EQ(f.code, "not_found");
  EXPECT_EQ(f.message, "「Publish Now」을 이 창에서 못 찾았다. app.read 로 실제 이름과 표를 확인해라");
  // A field found only by the words it holds is no control of that label.
  f = failure("keep this");
  EXPECT_EQ(f.code, "not_found");
}

}  // namespace reader_labels_test
}  // namespace tavrin
