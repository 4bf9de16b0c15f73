// The built-in scene is what the program answers from out of the box: a Korean user's desk with
// system processes, the host in front, a mail application whose reading pane follows the selected
// message and which writes new messages, a file browser and a signed settings form whose controls
// answer their presses.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SimFixture.h"

namespace sim_demo_scene_test {

using namespace simtest;
using ax::Error;

class SimDemoScene : public ::testing::Test {
 protected:
  Sim sim{platform::sim::kDefaultScene};
  ax::Accessibility& ax = sim.ax();

  ax::Value read(const ax::Element& e, std::string_view name) {
    auto r = ax.copyAttribute(e, name);
    EXPECT_EQ(r.error, Error::kSuccess) << e.pid << "/" << e.node << " " << name;
    return r.value;
  }
  ax::Element element(const ax::Element& e, std::string_view name) {
    ax::Value v = read(e, name);
    return v.get<ax::Element>() ? *v.get<ax::Element>() : ax::Element{-1, 0};
  }
  std::vector<ax::Element> children(const ax::Element& e) {
    std::vector<ax::Element> out;
    ax::Value v = read(e, "AXChildren");
    if (const auto* list = v.get<ax::Array>()) {
      for (const auto& c : *list) out.push_back(*c.get<ax::Element>());
    }
    return out;
  }
  ax::Element hit(double x, double y) {
    return ax.elementAtPosition(ax.systemWideElement(), float(x), float(y)).value;
  }
};

TEST_F(SimDemoScene, SystemWindowsLieAboveAndBelowTheApplications) {
  std::vector<uint32_t> numbers;
  for (const auto& w : sim.windows().windowList(platform::kWindowListOnScreenOnly, 0))
    numbers.push_back(*w.number);
  // Status items (25), the menu bar (24), the app bar (20), the host's window in front and the
  // others' in scene order (the notes window last among them), then the desktop's icons and
  // pictures. The minimised draft and the window on the second desktop are not on screen.
  EXPECT_EQ(numbers, (std::vector<uint32_t>{21, 22, 23, 20, 30, 101, 301, 201, 401, 451, 12, 10, 11}));
  auto running = sim.workspace().runningApplications();
  EXPECT_EQ(running.size(), 72u);
  EXPECT_EQ(sim.workspace().frontmostApplication()->pid, 280);
  // The host is the program's parent, so the program tells its window from the user's.
  EXPECT_EQ(sim.backend.platform().process.parentPid(), 280);
  auto displays = sim.windows().displays();
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].width, 1512);
  EXPECT_EQ(displays[1].x, 1512);
  // The settings window stands on the second display and answers there.
  EXPECT_EQ(hit(2000, 500), sim.el("settings.volume"));
}

TEST_F(SimDemoScene, TheMailWindowAnswersFromTheSystemWideElementDown) {
  const ax::Element host = element(ax.systemWideElement(), "AXFocusedApplication");
  EXPECT_EQ(host, ax.applicationElement(280));
  EXPECT_EQ(element(host, "AXFocusedUIElement"), sim.el("host.ask"));
  const ax::Element app = ax.applicationElement(533);
  const ax::Element window = element(app, "AXFocusedWindow");
  EXPECT_EQ(window, sim.el("mail.window"));
  EXPECT_EQ(element(app, "AXFocusedUIElement"), sim.el("mail.list"));

  std::set<std::string> roles, texts;
  std::vector<ax::Element> pending{window};
  while (!pending.empty()) {
    ax::Element e = pending.back();
    pending.pop_back();
    auto facts = readMany(ax, e, {"AXRole", "AXValue", "AXChildren"});
    ASSERT_EQ(facts.error, Error::kSuccess);
    const auto& values = *facts.value.get<ax::Array>();
    ASSERT_TRUE(values[0].get<std::string>()) << e.pid << "/" << e.node;
    roles.insert(*values[0].get<std::string>());
    if (const auto* text = values[1].get<std::string>()) texts.insert(*text);
    for (const auto& c : *values[2].get<ax::Array>()) pending.push_back(*c.get<ax::Element>());
  }
  for (const char* role :
       {"AXWindow", "AXButton", "AXToolbar", "AXTextField", "AXScrollArea", "AXOutline", "AXTable", "AXRow",
        "AXCell", "AXStaticText", "AXMenuButton", "AXWebArea", "AXHeading", "AXLink", "AXList", "AXImage"}) {
    EXPECT_TRUE(roles.contains(role)) << role;
  }
  EXPECT_EQ(children(sim.el("mail.list")).size(), 5000u);
  // Generated rows: their cycles, with the copy's number where a text asks for it.
  EXPECT_EQ(read(sim.el("mail.row5.from"), "AXValue"), ax::Value("온라인 서점"));
  EXPECT_EQ(read(sim.el("mail.row10.subject"), "AXValue"), ax::Value("Your receipt #10"));
  EXPECT_EQ(read(sim.el("mail.row4999"), "AXIndex"), ax::Value(int64_t(4999)));
  // Texts only drawn into the window's picture are not in its tree.
  auto painted = sim.desktop().painted(window);
  ASSERT_FALSE(painted.empty());
  EXPECT_EQ(painted[0].text, "1월 일정표");
  for (const auto& p : painted) EXPECT_FALSE(texts.contains(p.text)) << p.text;
  EXPECT_EQ(hit(painted[0].frame.origin.x + 2, painted[0].frame.origin.y + 2), sim.el("mail.chart"));
  ax::Value url = read(sim.el("mail.wiki"), "AXURL");
  ASSERT_TRUE(url.get<ax::Url>());
  EXPECT_EQ(url.get<ax::Url>()->text, "https://wiki.example.com/meetings/2026-52");
}

TEST_F(SimDemoScene, TheMessageListScrollsItsRowsIntoView) {
  EXPECT_EQ(hit(570, 211), sim.el("mail.row3.subject"));
  EXPECT_EQ(read(sim.el("mail.row3.subject"), "AXValue"), ax::Value("Quarterly report draft"));
  EXPECT_EQ(hit(570, 133), sim.el("mail.row0.subject"));
  EXPECT_EQ(read(sim.el("mail.row100.subject"), "AXPosition"), ax::Value(ax::Point{476, 2725}));
  sim.desktop().apply(Change::set(sim.el("mail.scroll"), "scroll", ax::Point{0, 2600}));
  EXPECT_EQ(hit(570, 133), sim.el("mail.row100.subject"));
  EXPECT_EQ(read(sim.el("mail.row100.subject"), "AXValue"), ax::Value("Re: 견적서 검토 부탁드립니다"));
  EXPECT_EQ(read(sim.el("mail.row0.subject"), "AXPosition"), ax::Value(ax::Point{476, -2475}));
}

// The pane shows the message a click selects (the program writes AXSelected) and the one the arrow
// keys move to: its subject, sender, date and first lines from the list's cycles, without the
// first message's agenda, picture and links.
TEST_F(SimDemoScene, TheReadingPaneFollowsTheSelectedMessage) {
  auto text = [&](const char* id, const char* attribute = "AXValue") {
    const ax::Value v = read(sim.el(id), attribute);
    return v.get<std::string>() ? *v.get<std::string>() : std::string("?");
  };
  ASSERT_EQ(ax.setAttribute(sim.el("mail.row10"), "AXSelected", true), Error::kSuccess);
  EXPECT_EQ(text("mail.subject", "AXTitle"), "Your receipt #10");
  EXPECT_EQ(text("mail.subject.text"), "Your receipt #10");
  EXPECT_EQ(text("mail.header"),
            "보낸 사람: 김민준 <minjun.kim@example.com>\n"
            "받는 사람: 김지우 <jiwoo.kim@example.com>\n"
            "날짜: 2026년 12월 31일 (목) 오전 11:05");
  EXPECT_EQ(text("mail.body"), "Hello Jiwoo,\nThank you for your purchase. Your receipt #10 is attached.");
  EXPECT_EQ(ax.copyAttribute(sim.el("mail.chart"), "AXRole").error, Error::kInvalidUIElement);

  // The list has the mail application's focus: Down, posted to its process, selects the next one.
  for (bool down : {true, false}) sim.events().postToProcess(533, *sim.events().keyEvent(nullptr, 125, down));
  EXPECT_EQ(read(sim.el("mail.row10"), "AXSelected"), ax::Value(false));
  EXPECT_EQ(read(sim.el("mail.row11"), "AXSelected"), ax::Value(true));
  EXPECT_EQ(text("mail.subject", "AXTitle"), "주간 회의록 공유드립니다");
  EXPECT_EQ(text("mail.header"),
            "보낸 사람: 아파트 관리사무소 <office@apartment.example.com>\n"
            "받는 사람: 김지우 <jiwoo.kim@example.com>\n"
            "날짜: 2026년 12월 30일 (수) 오후 3:12");
}

TEST_F(SimDemoScene, MenusAndTheSettingsForm) {
  const ax::Element bar = element(ax.applicationElement(533), "AXMenuBar");
  std::vector<std::string> titles;
  for (const ax::Element& e : children(bar)) titles.push_back(*read(e, "AXTitle").get<std::string>());
  EXPECT_EQ(titles, (std::vector<std::string>{"시스템", "우편함", "파일", "편집", "보기", "메일상자",
                                              "메시지", "포맷", "윈도우", "도움말"}));
  const ax::Element messageMenu = children(children(bar).at(6)).at(0);
  EXPECT_EQ(read(messageMenu, "AXVisible"), ax::Value(false));
  ax::Element forward{};
  for (const ax::Element& e : children(messageMenu)) {
    if (read(e, "AXTitle") == ax::Value("전달")) forward = e;
  }
  EXPECT_EQ(readMany(ax, forward, {"AXMenuItemCmdChar", "AXMenuItemCmdModifiers", "AXEnabled"}).value,
            ax::Value(ax::Array{"F", int64_t(1), true}));
  for (pid_t pid : {512, 547})
    EXPECT_EQ(ax.copyAttribute(ax.applicationElement(pid), "AXMenuBar").error, Error::kSuccess);

  const ax::Element settings = ax.applicationElement(547);
  EXPECT_EQ(element(settings, "AXFocusedUIElement"), sim.el("settings.name"));
  EXPECT_EQ(read(sim.el("settings.password"), "AXNumberOfCharacters"), ax::Value(int64_t(8)));
  EXPECT_EQ(read(sim.el("settings.name"), "AXTitleUIElement"), ax::Value(sim.el("settings.nameLabel")));
  EXPECT_EQ(read(sim.el("settings.volume"), "AXValue"), ax::Value(0.6));
  // Its check boxes, theme buttons and save button answer a press.
  struct Press {
    const char* pressed;
    const char* changed;
    ax::Value before, after;
  };
  const Press presses[] = {
      {"settings.updates", "settings.updates", int64_t(0), int64_t(1)},
      {"settings.openAtLogin", "settings.openAtLogin", int64_t(1), int64_t(0)},
      {"settings.theme.dark", "settings.theme.dark", int64_t(0), int64_t(1)},
      {"settings.theme.light", "settings.theme.dark", int64_t(1), int64_t(0)},
      {"settings.theme.light", "settings.theme.auto", int64_t(0), int64_t(0)},
      {"settings.theme.auto", "settings.theme.light", int64_t(1), int64_t(0)},
      {"settings.save", "settings.status", std::string(""), std::string("변경 사항을 저장했습니다.")},
  };
  for (const Press& p : presses) {
    EXPECT_EQ(read(sim.el(p.changed), "AXValue"), p.before) << p.pressed << " " << p.changed;
    EXPECT_EQ(ax.performAction(sim.el(p.pressed), "AXPress"), Error::kSuccess);
    EXPECT_EQ(read(sim.el(p.changed), "AXValue"), p.after) << p.pressed << " " << p.changed;
  }
  // The reset button opens its confirmation dialog in front; the dialog's cancel button closes it.
  EXPECT_EQ(children(settings).size(), 2u);  // its window and its menu bar
  EXPECT_EQ(ax.performAction(sim.el("settings.reset"), "AXPress"), Error::kSuccess);
  EXPECT_EQ(element(settings, "AXFocusedWindow"), sim.el("settings.confirm"));
  EXPECT_EQ(read(sim.el("settings.confirm"), "AXTitle"), ax::Value("재설정"));
  EXPECT_EQ(ax.performAction(sim.el("settings.confirm.cancel"), "AXPress"), Error::kSuccess);
  EXPECT_EQ(children(settings), (std::vector<ax::Element>{sim.el("settings.window"), sim.el("settings.menubar")}));
}

// Command-N posted to the mail application behind the host, its menu item 파일 › 새로운 메시지 and its
// toolbar button each open one more new message in front of the mail window, numbered after every
// window of the desk; the body takes no text written as its selection, so only a paste fills it.
// The minimised draft has a title of its own, and comes back by a write of AXMinimized and AXRaise.
TEST_F(SimDemoScene, TheMailApplicationOpensNewMessagesAndBringsBackItsDraft) {
  const ax::Element mail = ax.applicationElement(533);
  auto windows = [&] { return children(mail).size() - 1; };  // less the menu bar
  const size_t before = windows();
  std::function<void()> opens[] = {
      [&] {
        for (bool down : {true, false}) {
          std::optional<platform::input::Event> key = sim.events().keyEvent(nullptr, 45, down);
          key->flags = platform::input::kCommand;
          sim.events().postToProcess(533, *key);
        }
        sim.sleep(0.1);  // the menu item blinks first
      },
      [&] { ASSERT_EQ(ax.performAction(sim.el("mail.menu.new"), "AXPress"), Error::kSuccess); },
      [&] { ASSERT_EQ(ax.performAction(sim.el("mail.toolbar.new"), "AXPress"), Error::kSuccess); },
  };
  uint32_t number = 452;
  for (auto& open : opens) {
    open();
    ASSERT_EQ(windows(), before + 1) << number;
    const ax::Element message = element(mail, "AXFocusedWindow");
    EXPECT_EQ(children(mail).front(), message) << number;
    EXPECT_EQ(read(message, "AXTitle"), ax::Value("새로운 메시지"));
    EXPECT_EQ(ax.windowNumber(message).value, number++);
    const std::vector<ax::Element> parts = children(message);
    ASSERT_EQ(parts.size(), 8u);
    EXPECT_EQ(readMany(ax, parts[4], {"AXRole", "AXDescription", "AXValue"}).value,
              ax::Value(ax::Array{"AXTextField", "받는 사람", ""}));
    EXPECT_EQ(readMany(ax, parts[6], {"AXRole", "AXDescription", "AXValue"}).value,
              ax::Value(ax::Array{"AXTextField", "제목", ""}));
    EXPECT_EQ(readMany(ax, parts[7], {"AXRole", "AXValue"}).value, ax::Value(ax::Array{"AXTextArea", ""}));
    EXPECT_FALSE(ax.isAttributeSettable(parts[7], "AXSelectedText").value);
    // Its close button closes it.
    EXPECT_EQ(ax.performAction(parts[0], "AXPress"), Error::kSuccess);
    EXPECT_EQ(windows(), before) << number;
  }
  EXPECT_EQ(element(mail, "AXFocusedUIElement"), sim.el("mail.list")) << "the list keeps the keyboard";

  const ax::Element draft = sim.el("mail.draft");
  EXPECT_EQ(read(draft, "AXTitle"), ax::Value("Re: 주간 회의록 공유드립니다"));
  EXPECT_TRUE(ax.isAttributeSettable(draft, "AXMinimized").value);
  const std::vector<std::string> actions = ax.copyActionNames(draft).value;
  EXPECT_NE(std::find(actions.begin(), actions.end(), "AXRaise"), actions.end());
  auto onScreen = [&] {
    for (const auto& w : sim.windows().windowList(platform::kWindowListOnScreenOnly, 0)) {
      if (w.number == 302u) return true;
    }
    return false;
  };
  EXPECT_FALSE(onScreen());
  ASSERT_EQ(ax.setAttribute(draft, "AXMinimized", false), Error::kSuccess);
  EXPECT_TRUE(onScreen());
  EXPECT_EQ(children(mail).front(), sim.el("mail.window"));
  ASSERT_EQ(ax.performAction(draft, "AXRaise"), Error::kSuccess);
  EXPECT_EQ(children(mail).front(), draft);
}

}  // namespace sim_demo_scene_test
