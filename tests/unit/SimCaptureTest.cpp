// Window capture on the simulated desktop: the capture framework's shareable content, filters and
// screenshots with their completions on the framework's thread, delays, silence, errors and the
// user's refusal; the older window-list image call; the system version; and the scene keys.
#include <gtest/gtest.h>

#include <thread>

#include "PicturesFixture.h"
#include "SimFixture.h"

namespace sim_capture_test {

using namespace simtest;
using platform::PlatformError;
using platform::ShareableContent;
using platform::WindowFilter;
using platform::sim::CaptureCall;
using platform::sim::Permission;

// Display 1 at scale 2, display 2 to its right at scale 1. Window 5 is in front on display 1;
// 6 is on another desktop; 7 lies on display 2; 11 straddles both, mostly on display 2; 9 has no
// size; 8 is the desktop's own (a layer below 0); 31 belongs to a hidden application.
std::string scene(std::string_view extra = "") {
  return std::string(R"({
  "version": 1,)") + std::string(extra) + R"(
  "displays": [{"id": 1, "frame": [0, 0, 1512, 982], "scale": 2},
               {"id": 2, "frame": [1512, 0, 1920, 1080], "scale": 1}],
  "applications": [
    {"pid": 10, "bundleId": "com.example.notes", "name": "Notes", "active": true, "windows": [
      {"number": 5, "title": "Front", "frame": [100, 100, 300, 200], "tree": {"id": "front", "children": [
        {"id": "label", "role": "AXStaticText", "frame": [120, 140, 200, 20], "attributes": {"AXValue": "hello"}}]}},
      {"number": 6, "title": "Away", "frame": [100, 100, 300, 200], "desktop": 2},
      {"number": 7, "frame": [1600, 100, 200, 100]},
      {"number": 9, "frame": [10, 10, 0, 0]},
      {"number": 11, "frame": [1400, 100, 300, 100]},
      {"title": "Unnumbered", "frame": [0, 0, 50, 50]}]},
    {"pid": 20, "name": "Desk", "windows": [{"number": 8, "frame": [0, 0, 1512, 982], "layer": -2147483623}]},
    {"pid": 30, "bundleId": "com.example.hidden", "name": "Hidden", "hidden": true, "windows": [
      {"number": 31, "frame": [0, 0, 100, 100]}]}
  ]
})";
}

template <class T>
struct Answer {
  bool called = false;
  std::optional<T> value;
  std::optional<PlatformError> error;
  double at = -1;  // virtual seconds since the scene started
  std::thread::id thread;
};

// A desktop whose capture calls the test makes and waits for, as the program's main thread would.
struct Captures {
  explicit Captures(const std::string& text) : sim(text) {}

  platform::ScreenCapture& capture() { return sim.backend.platform().capture; }

  template <class T>
  auto recorder(Answer<T>& answer) {
    return [this, &answer](std::optional<T> value, std::optional<PlatformError> error) {
      answer.called = true;
      answer.value = std::move(value);
      answer.error = std::move(error);
      answer.at = sim.now();
      answer.thread = std::this_thread::get_id();
      done->signal();
    };
  }

  // Waits up to `seconds` for the answer; false when none came.
  bool wait(double seconds = 30) { return done->wait(seconds); }

  Answer<ShareableContent> content(bool excludeDesktopWindows, bool onScreenWindowsOnly) {
    Answer<ShareableContent> a;
    capture().shareableContent(excludeDesktopWindows, onScreenWindowsOnly, recorder(a));
    EXPECT_TRUE(wait());
    return a;
  }

  Answer<platform::Bitmap> image(const WindowFilter& filter, int width, int height) {
    Answer<platform::Bitmap> a;
    capture().captureImage(filter, {width, height, false, true}, recorder(a));
    EXPECT_TRUE(wait());
    return a;
  }

  // The content's entry of window `number`.
  platform::SharedWindow window(uint32_t number) {
    const Answer<ShareableContent> a = content(false, false);
    for (const platform::SharedWindow& w : a.value->windows) {
      if (w.id == number) return w;
    }
    ADD_FAILURE() << "no window " << number;
    return {};
  }

  Sim sim;
  std::unique_ptr<platform::Semaphore> done = sim.backend.runtime().semaphore(0);
};

std::vector<uint32_t> ids(const ShareableContent& c) {
  std::vector<uint32_t> out;
  for (const auto& w : c.windows) out.push_back(w.id);
  return out;
}

std::vector<pid_t> pids(const ShareableContent& c) {
  std::vector<pid_t> out;
  for (const auto& a : c.applications) out.push_back(a.pid);
  return out;
}

TEST(SimCapture, ShareableContentListsTheWindowsAskedFor) {
  Captures c(scene());
  struct Case {
    bool excludeDesktop, onScreenOnly;
    std::vector<uint32_t> windows;
    std::vector<pid_t> applications;
  };
  const Case cases[] = {
      {false, false, {5, 6, 7, 9, 11, 31, 8}, {10, 20, 30}},
      {true, false, {5, 6, 7, 9, 11, 31}, {10, 30}},
      {false, true, {5, 7, 9, 11, 8}, {10, 20}},
      {true, true, {5, 7, 9, 11}, {10}},
  };
  for (const Case& k : cases) {
    const Answer<ShareableContent> a = c.content(k.excludeDesktop, k.onScreenOnly);
    ASSERT_TRUE(a.value) << k.excludeDesktop << k.onScreenOnly;
    EXPECT_FALSE(a.error);
    EXPECT_EQ(ids(*a.value), k.windows) << k.excludeDesktop << k.onScreenOnly;
    EXPECT_EQ(pids(*a.value), k.applications) << k.excludeDesktop << k.onScreenOnly;
    ASSERT_EQ(a.value->displays.size(), 2u);
    EXPECT_EQ(a.value->displays[1].id, 2u);
    EXPECT_EQ(a.value->displays[1].frame, (ax::Rect{{1512, 0}, {1920, 1080}}));
  }
  const platform::SharedWindow front = c.window(5), away = c.window(6);
  EXPECT_EQ(front.ownerPid, 10);
  EXPECT_EQ(front.title, "Front");
  EXPECT_EQ(front.frame, (ax::Rect{{100, 100}, {300, 200}}));
  EXPECT_TRUE(front.onScreen);
  EXPECT_FALSE(away.onScreen);
  EXPECT_EQ(c.window(8).layer, -2147483623);
}

TEST(SimCapture, AnswersComeLaterOnTheFrameworksThread) {
  Captures c(scene());
  Answer<ShareableContent> content;
  c.capture().shareableContent(false, false, c.recorder(content));
  EXPECT_FALSE(content.called);  // never inside the call
  ASSERT_TRUE(c.wait());
  EXPECT_NE(content.thread, std::this_thread::get_id());
  EXPECT_EQ(content.at, 0);

  Answer<platform::Bitmap> image;
  c.capture().captureImage({5, {{0, 0}, {300, 200}}, 2}, {600, 400, false, true}, c.recorder(image));
  EXPECT_FALSE(image.called);
  ASSERT_TRUE(c.wait());
  EXPECT_NE(image.thread, std::this_thread::get_id());
  EXPECT_EQ(image.thread, content.thread);  // one thread serves every call
}

TEST(SimCapture, AnswersWaitTheirDelays) {
  Captures c(scene(R"("capture": {"content": {"after": 0.25}, "image": {"after": 0.5}},)"));
  EXPECT_EQ(c.content(false, false).at, 0.25);
  EXPECT_EQ(c.image({5, {{0, 0}, {300, 200}}, 2}, 600, 400).at, 0.75);
  // Two calls in flight answer in the order they fall due, not the order they were made.
  Answer<platform::Bitmap> slow;
  Answer<ShareableContent> quick;
  c.capture().captureImage({5, {{0, 0}, {300, 200}}, 2}, {600, 400, false, true}, c.recorder(slow));
  c.sim.sleep(0.1);
  c.capture().shareableContent(false, false, c.recorder(quick));
  ASSERT_TRUE(c.wait());
  EXPECT_TRUE(quick.called);
  EXPECT_FALSE(slow.called);
  EXPECT_NEAR(quick.at, 1.1, 1e-9);
  ASSERT_TRUE(c.wait());
  EXPECT_NEAR(slow.at, 1.25, 1e-9);
}

TEST(SimCapture, ASilentSystemNeverAnswers) {
  Captures c(scene(R"("capture": {"content": {"never": true}, "image": {"never": true}},)"));
  Answer<ShareableContent> content;
  Answer<platform::Bitmap> image;
  c.capture().shareableContent(false, false, c.recorder(content));
  c.capture().captureImage({5, {{0, 0}, {300, 200}}, 2}, {600, 400, false, true}, c.recorder(image));
  EXPECT_FALSE(c.wait(8));
  EXPECT_EQ(c.sim.now(), 8);
  EXPECT_FALSE(content.called);
  EXPECT_FALSE(image.called);
  EXPECT_EQ(c.sim.desktop().captureCalls(CaptureCall::kContent), 1);
  EXPECT_EQ(c.sim.desktop().captureCalls(CaptureCall::kImage), 1);
}

TEST(SimCapture, ScenesSetErrorsAndEmptyAnswers) {
  struct Case {
    const char* completion;
    bool error;
    std::string domain;
    int64_t code;
    std::string description;
  };
  const std::string stream(platform::kCaptureErrorDomain);
  const Case cases[] = {
      {R"({"error": {"code": -3802, "description": "The stream failed to start."}})", true, stream, -3802,
       "The stream failed to start."},
      {R"({"error": {"code": 7, "domain": "NSOSStatusErrorDomain"}})", true, "NSOSStatusErrorDomain", 7, ""},
      {R"({"error": {"code": -3801}})", true, stream, platform::kCaptureUserDeclined, ""},
      {R"({"empty": true})", false, "", 0, ""},
  };
  for (const Case& k : cases) {
    for (const char* call : {"content", "image"}) {
      Captures c(scene(std::string(R"("capture": {")") + call + "\": " + k.completion + "},"));
      Answer<ShareableContent> content = c.content(false, false);
      Answer<platform::Bitmap> image = c.image({5, {{0, 0}, {300, 200}}, 2}, 600, 400);
      const bool forContent = std::string_view(call) == "content";
      const std::optional<PlatformError>& error = forContent ? content.error : image.error;
      const bool valued = forContent ? content.value.has_value() : image.value.has_value();
      // The other call answers as usual.
      EXPECT_TRUE(forContent ? image.value.has_value() : content.value.has_value()) << k.completion << call;
      EXPECT_FALSE(valued) << k.completion << call;
      ASSERT_EQ(error.has_value(), k.error) << k.completion << call;
      if (!error) continue;
      EXPECT_EQ(error->domain, k.domain) << k.completion << call;
      EXPECT_EQ(error->code, k.code) << k.completion << call;
      EXPECT_EQ(error->description, k.description) << k.completion << call;
    }
  }
}

TEST(SimCapture, WithoutPermissionTheUserDeclines) {
  Captures c(scene(R"("permissions": {"screenCapture": false},)"));
  auto declined = [](const std::optional<PlatformError>& e) {
    return e && e->domain == platform::kCaptureErrorDomain && e->code == platform::kCaptureUserDeclined;
  };
  const Answer<ShareableContent> content = c.content(false, false);
  EXPECT_FALSE(content.value);
  EXPECT_TRUE(declined(content.error));
  const Answer<platform::Bitmap> image = c.image({5, {{0, 0}, {300, 200}}, 2}, 600, 400);
  EXPECT_FALSE(image.value);
  EXPECT_TRUE(declined(image.error));
  EXPECT_TRUE(c.capture().hasWindowListImage());
  EXPECT_FALSE(c.capture().windowListImage(platform::kWindowListIncludingWindow, 5, 9));
  // The prompt is shown, but granting takes the user's own time: nothing changes at once.
  platform::Permissions& permissions = c.sim.permissions();
  EXPECT_FALSE(permissions.requestScreenCapture());
  EXPECT_EQ(c.sim.desktop().screenCaptureRequests(), 1);
  EXPECT_TRUE(declined(c.content(false, false).error));
  // Refused calls are served calls.
  EXPECT_EQ(c.sim.desktop().captureCalls(CaptureCall::kContent), 2);
  EXPECT_EQ(c.sim.desktop().captureCalls(CaptureCall::kImage), 1);
  EXPECT_EQ(c.sim.desktop().captureCalls(CaptureCall::kWindowListImage), 1);

  c.sim.desktop().apply(Change::grant(Permission::kScreenCapture));
  EXPECT_TRUE(c.content(false, false).value);
  EXPECT_TRUE(c.capture().windowListImage(platform::kWindowListIncludingWindow, 5, 9));
}

TEST(SimCapture, PermissionCountsWhenTheAnswerIsGiven) {
  Captures c(scene(R"("capture": {"image": {"after": 1}},)"));
  Answer<platform::Bitmap> image;
  c.capture().captureImage({5, {{0, 0}, {300, 200}}, 2}, {600, 400, false, true}, c.recorder(image));
  c.sim.desktop().apply(Change::revoke(Permission::kScreenCapture));
  ASSERT_TRUE(c.wait());
  EXPECT_FALSE(image.value);
  ASSERT_TRUE(image.error);
  EXPECT_EQ(image.error->code, platform::kCaptureUserDeclined);
}

TEST(SimCapture, FilterShowsTheWindowAtItsDisplaysScale) {
  Captures c(scene());
  struct Case {
    uint32_t window;
    ax::Size size;
    double scale;
  };
  const Case cases[] = {
      {5, {300, 200}, 2},
      {6, {300, 200}, 2},  // another desktop, the same place
      {7, {200, 100}, 1},
      {11, {300, 100}, 1},  // most of it on display 2
  };
  for (const Case& k : cases) {
    const WindowFilter f = c.capture().desktopIndependentWindow(c.window(k.window));
    EXPECT_EQ(f.window, k.window);
    EXPECT_EQ(f.contentRect, (ax::Rect{{0, 0}, k.size})) << k.window;
    EXPECT_EQ(f.pointPixelScale, k.scale) << k.window;
  }
}

TEST(SimCapture, ScreenshotIsTheWindowAtTheConfiguredSize) {
  Captures c(scene());
  const WindowFilter filter = c.capture().desktopIndependentWindow(c.window(5));
  for (const auto& [w, h] : {std::pair{600, 400}, std::pair{150, 100}}) {
    const Answer<platform::Bitmap> a = c.image(filter, w, h);
    ASSERT_TRUE(a.value);
    EXPECT_FALSE(a.error);
    EXPECT_EQ(a.value->width, w);
    EXPECT_EQ(a.value->height, h);
    // The window's rounded corners are transparent, its middle opaque.
    EXPECT_EQ(picturetest::colourAt(*a.value, 0, 0).a, 0);
    EXPECT_EQ(picturetest::colourAt(*a.value, w / 2, h - 5).a, 255);
  }
  // A window gone between the content and the screenshot has no source to capture.
  c.sim.desktop().apply(Change::remove(c.sim.el("front")));
  const Answer<platform::Bitmap> gone = c.image(filter, 600, 400);
  EXPECT_FALSE(gone.value);
  ASSERT_TRUE(gone.error);
  EXPECT_EQ(gone.error->domain, platform::kCaptureErrorDomain);
  EXPECT_EQ(gone.error->code, platform::kCaptureNoSource);
}

TEST(SimCapture, WindowListImageOfOneWindow) {
  Captures c(scene());
  EXPECT_TRUE(c.capture().hasWindowListImage());
  constexpr uint32_t kOne = platform::kWindowListIncludingWindow;
  constexpr uint32_t kBest = platform::kWindowImageBoundsIgnoreFraming | platform::kWindowImageBestResolution;
  struct Case {
    uint32_t list, window, options;
    std::optional<std::pair<int, int>> size;
  };
  const Case cases[] = {
      {kOne, 5, kBest, std::pair{600, 400}},
      {kOne, 5, platform::kWindowImageBoundsIgnoreFraming, std::pair{300, 200}},  // nominal resolution
      {kOne, 7, kBest, std::pair{200, 100}},
      {kOne, 11, kBest, std::pair{300, 100}},
      {kOne, 6, kBest, std::pair{600, 400}},  // on another desktop, drawn all the same
      {kOne, 9, kBest, std::pair{0, 0}},      // a picture without pixels
      {kOne, 99, kBest, std::nullopt},        // no such window
      {platform::kWindowListOnScreenOnly, 5, kBest, std::nullopt},
  };
  for (const Case& k : cases) {
    const std::optional<platform::Bitmap> picture = c.capture().windowListImage(k.list, k.window, k.options);
    ASSERT_EQ(picture.has_value(), k.size.has_value()) << k.window;
    if (!picture) continue;
    EXPECT_EQ(picture->width, k.size->first) << k.window;
    EXPECT_EQ(picture->height, k.size->second) << k.window;
  }
  EXPECT_EQ(c.sim.desktop().captureCalls(CaptureCall::kWindowListImage), int(std::size(cases)));
}

TEST(SimCapture, ASystemWithoutTheWindowListImageCall) {
  Captures c(scene(R"("capture": {"windowListImage": false},)"));
  EXPECT_FALSE(c.capture().hasWindowListImage());
  EXPECT_FALSE(c.capture().windowListImage(platform::kWindowListIncludingWindow, 5, 9));
}

TEST(SimScene, SystemVersion) {
  EXPECT_EQ(Sim(scene()).backend.platform().process.osVersion(), (platform::OsVersion{15, 0, 0}));
  struct Case {
    const char* written;
    platform::OsVersion version;
  };
  for (const Case k : {Case{"14", {14, 0, 0}}, Case{"13.6", {13, 6, 0}}, Case{"14.2.1", {14, 2, 1}}}) {
    Sim sim(scene(std::string(R"("osVersion": ")") + k.written + "\","));
    EXPECT_EQ(sim.backend.platform().process.osVersion(), k.version) << k.written;
  }
  EXPECT_LT((platform::OsVersion{13, 6, 9}), (platform::OsVersion{14, 0, 0}));
}

TEST(SimScene, PictureKeysAreChecked) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("osVersion": "14.",)", "osVersion"},
      {R"("osVersion": "14.2.1.3",)", "osVersion"},
      {R"("osVersion": "-1",)", "osVersion"},
      {R"("osVersion": "x14",)", "osVersion"},
      {R"("osVersion": 14,)", "osVersion"},
      {R"("recognizer": "vision",)", "recognizer"},
      {R"("capture": {"content": {"after": -1}},)", "capture.content.after"},
      {R"("capture": {"image": {"never": true, "empty": true}},)", "capture.image"},
      {R"("capture": {"image": {"never": false}},)", "capture.image.never"},
      {R"("capture": {"image": {"error": {"domain": "x"}}},)", "capture.image.error"},
      {R"("capture": {"image": {"eror": {"code": 1}}},)", "capture.image"},
      {R"("capture": {"legacy": true},)", "capture"},
  };
  for (const auto& [extra, path] : cases) {
    try {
      platform::sim::parseScene(scene(extra));
      ADD_FAILURE() << extra << " was accepted";
    } catch (const platform::sim::SceneError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(path, 0), 0u) << extra << ": " << e.what();
    }
  }
}

}  // namespace sim_capture_test
