// Window pictures through the op "shot" and the way back from a picture point: the picture's size
// rules, what the picture shows, each failure of a capture in its own words, and the element under
// a point of the last picture.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "PicturesFixture.h"
#include "ProgramFixture.h"
#include "main/Encode.h"
#include "main/Fail.h"
#include "main/Reader.h"
#include "main/Shot.h"
#include "main/tavrin-mac.h"

namespace tavrin {
namespace shot_op_test {

using platform::Bitmap;
using platform::Json;
using simtest::failure;
using platform::ax::Point;
using picturetest::unbase64;

TEST(ShotSize, NeverEnlargedLongestSideAndWidthBounded) {
  struct Case {
    int w, h, maxWidth;
    Shot::Size size;
  } cases[] = {
      {1000, 800, 200, {200, 160}},
      {3000, 2000, 5000, {1568, 1045}},  // 1045.33
      {800, 600, 1280, {800, 600}},
      {1000, 4000, 1280, {392, 1568}},
      {1568, 1200, 1280, {1280, 980}},  // 979.59
      {3, 1, 200, {3, 1}},
      {5000, 1, 200, {200, 1}},  // a side never drops below 1
      {3136, 3000, INT_MAX, {1568, 1500}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shot::fit(c.w, c.h, c.maxWidth), c.size) << c.w << "x" << c.h << " at " << c.maxWidth;
  }
}

TEST(ShotWidth, TheIntegerPartAtLeastTwoHundredAndNoNumberIsTheDefault) {
  struct Case {
    Json width;
    int expected;
  } cases[] = {
      {nullptr, 1280},  {640.9, 640},       {"700", 700},         {100, 200},     {199.99, 200},
      {-5, 200},        {"abc", 1280},      {"nan", 1280},        {"inf", INT_MAX}, {"-inf", 200},
      {"1e999", INT_MAX}, {1e300, INT_MAX}, {"-1e300", 200},      {true, 200},    {2147483647.5, INT_MAX},
  };
  for (const Case& c : cases) {
    Json request = Json::object();
    if (!c.width.is_null()) request["width"] = c.width;
    EXPECT_EQ(Shot::maxWidth(request), c.expected) << request.dump();
  }
}

TEST(ShotBase64, StandardAlphabetWithPadding) {
  const std::string text = "Man is\xff\xfe";
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  EXPECT_EQ(base64(bytes), "TWFuIGlz//4=");
  EXPECT_EQ(base64(std::span(bytes).first(4)), "TWFuIA==");
  EXPECT_EQ(base64(std::span(bytes).first(3)), "TWFu");
  EXPECT_EQ(base64({}), "");
}

// Window 11 is 784 × 600 points on a display of scale 2: 1568 × 1200 pixels. Its status text is
// empty at first. "Narrow" (12) is 100 × 300 points.
constexpr std::string_view kScene = R"({"version": 1, "recognizer": "drawn",
  "displays": [{"id": 1, "frame": [0, 0, 1600, 1000], "scale": 2}],
  "applications": [
    {"pid": 501, "bundleId": "com.example.mail", "active": true, "windows": [
      {"number": 11, "title": "Inbox", "frame": [0, 0, 784, 600], "focused": true, "tree": {"id": "inbox", "children": [
        {"id": "status", "role": "AXStaticText", "frame": [20, 10, 300, 40], "attributes": {"AXValue": ""}},
        {"id": "send", "role": "AXButton", "title": "Send", "frame": [400, 10, 100, 28]}]}},
      {"number": 12, "title": "Narrow", "frame": [900, 0, 100, 300]},
      {"number": 13, "title": "Small", "frame": [900, 400, 20, 20], "minimized": true},
      {"title": "Unnumbered", "frame": [900, 500, 50, 50]}]},
    {"pid": 502, "bundleId": "com.example.hidden", "hidden": true, "windows": [
      {"number": 21, "title": "Hidden", "frame": [0, 0, 100, 100]}]}]})";

class ShotOpTest : public simtest::ProgramTest {
 protected:
  ShotOpTest() : ProgramTest(kScene) {}

  Json shot(const std::string& extra = "") {
    const Json reply = Json::parse(handle(R"({"op":"shot","bundle":"com.example.mail")" + extra + "}"));
    EXPECT_TRUE(reply["ok"].get<bool>()) << reply.dump();
    return reply["result"];
  }

  Bitmap decoded(const Json& result) {
    const std::vector<uint8_t> bytes = unbase64(result["jpeg"].get<std::string>());
    std::optional<Bitmap> picture = sim.backend.platform().imaging.decodeJpeg(bytes, 1 << 24);
    EXPECT_TRUE(picture.has_value());
    return picture ? *picture : Bitmap();
  }
};

// Pixels darker than mid grey inside a rectangle of window points, in a picture of that window.
int darkPixels(const Bitmap& picture, double x, double y, double w, double h, double pointWidth, double pointHeight) {
  const double sx = picture.width / pointWidth, sy = picture.height / pointHeight;
  int dark = 0;
  for (int py = int(y * sy); py < int((y + h) * sy); ++py) {
    for (int px = int(x * sx); px < int((x + w) * sx); ++px) {
      const picturetest::Rgba c = picturetest::colourAt(picture, px, py);
      dark += (c.r + c.g + c.b) / 3 < 128;
    }
  }
  return dark;
}

TEST_F(ShotOpTest, AJpegOfThePictureSizeShowingTheWindowAsItIsNow) {
  const Json first = shot();
  EXPECT_EQ(first["width"], 1280);
  EXPECT_EQ(first["height"], 980);
  EXPECT_EQ(first["window"], "Inbox");
  EXPECT_EQ(first["windowId"], 11);
  EXPECT_EQ(first["pid"], 501);
  const Bitmap before = decoded(first);
  ASSERT_EQ(before.width, 1280);
  ASSERT_EQ(before.height, 980);
  // The button's title is drawn; the empty status shows nothing.
  EXPECT_GT(darkPixels(before, 400, 10, 100, 28, 784, 600), 20);
  EXPECT_EQ(darkPixels(before, 20, 10, 300, 40, 784, 600), 0);
  // Inside the button, away from its title, the picture is the button's white; flattened, so
  // opaque.
  const picturetest::Rgba inside = picturetest::colourAt(before, int(405 * 1280 / 784.0), int(20 * 980 / 600.0));
  EXPECT_TRUE(picturetest::near(inside, {255, 255, 255}, 12)) << inside;

  sim.desktop().apply(simtest::Change::set(el("status"), "AXValue", "Everything was sent"));
  const Bitmap after = decoded(shot());
  EXPECT_GT(darkPixels(after, 20, 10, 300, 40, 784, 600), 100);
}

TEST_F(ShotOpTest, WidthBoundsThePictureAndPicturesAreNeverEnlarged) {
  Json small = shot(R"(,"width":100)");
  EXPECT_EQ(small["width"], 200);
  EXPECT_EQ(small["height"], 153);  // 1200 × 200 / 1568 = 153.06
  EXPECT_EQ(decoded(small).height, 153);
  small = shot(R"(,"width":"nan")");
  EXPECT_EQ(small["width"], 1280);
  const Json narrow = shot(R"(,"window":"Narrow","width":"inf")");
  EXPECT_EQ(narrow["width"], 200);
  EXPECT_EQ(narrow["height"], 600);
}

TEST_F(ShotOpTest, FailuresInTheirOwnWords) {
  struct Case {
    std::string request, code, error;
  } cases[] = {
      {R"("window":"Small")", "minimized", "창이 최소화돼 있어 찍을 수 없다 — app.launch 로 띄운 뒤 다시 찍어라"},
      {R"("window":"Unnumbered")", "not_found", "이 창의 번호를 못 찾았다 — app.read 로 읽어라"},
      {R"("bundle":"com.example.hidden")", "hidden", "앱이 숨겨져 있어 찍을 수 없다 — app.launch 로 띄운 뒤 다시 찍어라"},
  };
  for (const Case& c : cases) {
    std::string line = R"({"op":"shot",)" + c.request + "}";
    if (c.request.find("bundle") == std::string::npos) line = R"({"op":"shot","bundle":"com.example.mail",)" + c.request + "}";
    const Json reply = Json::parse(handle(line));
    EXPECT_EQ(reply["code"], c.code) << line;
    EXPECT_EQ(reply["error"], c.error) << line;
  }
}

TEST_F(ShotOpTest, WithoutPermissionPromptsOnceInTheProcess) {
  sim.desktop().apply(simtest::Change::revoke(platform::sim::Permission::kScreenCapture));
  for (int i = 0; i < 2; ++i) {
    const Json reply = Json::parse(handle(R"({"op":"shot","bundle":"com.example.mail"})"));
    EXPECT_EQ(reply["code"], "no_screen_access");
    EXPECT_EQ(reply["error"], std::string(Shot::NO_ACCESS));
  }
  EXPECT_EQ(sim.desktop().screenCaptureRequests(), 1);
  EXPECT_EQ(sim.desktop().captureCalls(platform::sim::CaptureCall::kContent), 0);
}

TEST_F(ShotOpTest, CaptureTakesItselfOutOfActivationOnce) {
  shot();
  shot();
  EXPECT_EQ(sim.backend.activationProhibitions(), 1);
  EXPECT_TRUE(Shot::state().booted);
}

// The capture framework's answers and the system version choose the failure.
TEST(ShotCapture, EachPathFailsInItsOwnWords) {
  const std::string window = R"("applications": [{"pid": 501, "bundleId": "com.example.mail", "active": true,
    "windows": [{"number": 11, "title": "Inbox", "frame": [0, 0, 200, 100]},
                {"number": 12, "title": "Flat", "frame": [300, 0, 0, 0]}]}]})";
  struct Case {
    std::string settings, code, error;
    double seconds;  // virtual time the shot takes
    std::string window = "Inbox";
  } cases[] = {
      {R"("capture": {"content": {"never": true}})", "timeout", "창 목록을 받지 못했다 — 시간이 지났다", 6},
      {R"("capture": {"image": {"never": true}})", "timeout", "창을 찍지 못했다 — 시간이 지났다", 8},
      {R"("capture": {"content": {"after": 7}})", "timeout", "창 목록을 받지 못했다 — 시간이 지났다", 6},
      {R"("capture": {"image": {"error": {"code": -3801}}})", "no_screen_access", std::string(Shot::NO_ACCESS), 0},
      {R"("capture": {"image": {"error": {"code": -3801, "domain": "elsewhere", "description": "no"}}})", "failed",
       "창을 찍지 못했다 — no", 0},
      {R"("capture": {"content": {"error": {"code": -3802, "description": "busy"}}})", "failed",
       "창 목록을 받지 못했다 — busy", 0},
      {R"("capture": {"content": {"empty": true}})", "failed", "창 목록을 받지 못했다", 0},
      {R"("capture": {"image": {"empty": true}})", "failed", "창을 찍지 못했다", 0},
      {R"("osVersion": "13.6", "capture": {"windowListImage": false})", "unsupported",
       "이 macOS 에서는 창을 찍을 수 없다 — app.read 로 읽어라", 0},
      // The older call draws a window without size as an empty picture.
      {R"("osVersion": "13.6")", "failed", "빈 그림이 왔다 — 창이 화면에 없을 수 있다. app.launch 로 띄운 뒤 다시 찍어라", 0,
       "Flat"},
  };
  for (const Case& c : cases) {
    simtest::Installed on(R"({"version": 1, )" + c.settings + ", " + window);
    const double start = on.sim.now();
    const Json reply =
        Json::parse(handle(R"({"op":"shot","bundle":"com.example.mail","window":")" + c.window + R"("})"));
    EXPECT_EQ(reply["code"], c.code) << c.settings;
    EXPECT_EQ(reply["error"], c.error) << c.settings;
    EXPECT_NEAR(on.sim.now() - start, c.seconds, 0.1) << c.settings;
    // A completion that comes after the wait gave up finds its waiter still there.
    on.sim.sleep(3);
  }
}

TEST(ShotCapture, OlderSystemsTakeTheWindowListPicture) {
  simtest::Installed on(R"({"version": 1, "osVersion": "13.6", "capture": {"content": {"never": true}},
    "applications": [{"pid": 501, "bundleId": "com.example.mail", "active": true,
    "windows": [{"number": 11, "title": "Inbox", "frame": [0, 0, 200, 100]}]}]})");
  const Json reply = Json::parse(handle(R"({"op":"shot","bundle":"com.example.mail"})"));
  // The display's scale 2 at the best resolution.
  EXPECT_EQ(reply["result"]["width"], 400) << reply.dump();
  EXPECT_EQ(on.sim.desktop().captureCalls(platform::sim::CaptureCall::kContent), 0);
  EXPECT_EQ(on.sim.desktop().captureCalls(platform::sim::CaptureCall::kWindowListImage), 1);
}

// ---- Picture points ----

constexpr std::string_view kPoints = R"({"version": 1,
  "applications": [
    {"pid": 501, "bundleId": "com.example.mail", "active": true, "windows": [
      {"number": 11, "title": "Wide", "frame": [100, 50, 1000, 800], "focused": true, "tree": {"id": "wide", "children": [
        {"id": "send", "role": "AXButton", "title": "Send", "frame": [110, 60, 100, 30], "children": [
          {"id": "sendText", "role": "AXStaticText", "frame": [120, 65, 60, 20], "attributes": {"AXValue": "Send it"}}]},
        {"id": "outer", "role": "AXButton", "title": "Outer", "frame": [110, 100, 300, 100], "children": [
          {"role": "AXGroup", "frame": [110, 100, 300, 100], "children": [
            {"role": "AXGroup", "frame": [110, 100, 300, 100], "children": [
              {"role": "AXGroup", "frame": [110, 100, 300, 100], "children": [
                {"id": "deep", "role": "AXStaticText", "frame": [120, 110, 100, 20], "attributes": {"AXValue": "Deep"}}]}]}]}]},
        {"id": "icon", "role": "AXButton", "frame": [110, 210, 100, 30], "children": [
          {"role": "AXImage", "frame": [112, 212, 10, 10], "attributes": {"AXDescription": "Star"}},
          {"role": "AXStaticText", "frame": [130, 212, 10, 10], "attributes": {"AXValue": " 3 "}},
          {"role": "AXGroup", "frame": [145, 212, 10, 10], "title": "ignored"}]},
        {"id": "search", "role": "AXTextField", "frame": [110, 250, 200, 24],
         "attributes": {"AXValue": "", "AXPlaceholderValue": "Search"}},
        {"id": "off", "role": "AXButton", "title": "Archive", "frame": [110, 280, 100, 30], "attributes": {"AXEnabled": false}},
        {"id": "note", "role": "AXStaticText", "frame": [110, 320, 200, 20], "attributes": {"AXValue": "Three new"}},
        {"id": "blank", "role": "AXStaticText", "frame": [110, 350, 200, 20], "attributes": {"AXValue": ""}},
        {"id": "login", "role": "AXRow", "frame": [110, 380, 400, 30], "children": [
          {"role": "AXStaticText", "frame": [110, 380, 100, 30], "attributes": {"AXValue": "Account"}},
          {"id": "secret", "role": "AXTextField", "title": "Password", "frame": [220, 380, 100, 30],
           "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": "hunter2"}},
          {"role": "AXTextField", "frame": [330, 380, 100, 30],
           "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": "hunter3"}},
          {"role": "AXTextField", "title": "Token", "frame": [480, 380, 20, 30], "attributes": {"AXValue": "t0ps3cret"},
           "errors": {"AXSubrole": -25204}}]},
        {"id": "many", "role": "AXButton", "frame": [110, 420, 300, 30], "children": [
          {"repeat": {"count": 9, "element": {"role": "AXStaticText", "attributes": {"AXValue": "{i}"}}}}]}]}}]}]})";

class PointTest : public simtest::ProgramTest {
 protected:
  PointTest() : ProgramTest(kPoints) {}
  const Target mail{"com.example.mail"};
  std::string ref(std::string_view id) { return Reader::refs(mail).id(el(id)); }
};

TEST_F(PointTest, PictureCoordinatesMapOntoTheWindowsFrame) {
  struct Case {
    Json request;
    Point point;
  } cases[] = {
      {{{"x", 0}, {"y", 0}, {"shotW", 1000}, {"shotH", 800}}, {100, 50}},
      {{{"x", 500}, {"y", 400}, {"shotW", 1000}, {"shotH", 800}}, {600, 450}},
      {{{"x", "250"}, {"y", 199.5}, {"shotW", 500}, {"shotH", 400}}, {600, 449}},
  };
  for (const Case& c : cases) EXPECT_EQ(Shot::point(el("wide"), c.request, "x", "y"), c.point) << c.request.dump();
}

TEST_F(PointTest, PointsOutsideOrWithoutAPictureAreRefused) {
  const std::string before = "그 창의 app.shot 을 먼저 찍어라 — 자리는 그 그림의 좌표다";
  struct Case {
    Json request;
    std::string code, message;
  } cases[] = {
      {{{"y", 1}, {"shotW", 10}, {"shotH", 10}}, "bad_request", "ref 나 그림의 자리(x · y)가 필요하다"},
      {{{"x", 1}, {"y", 1}, {"shotW", 0}, {"shotH", 10}}, "bad_request", before},
      {{{"x", 1}, {"y", 1}, {"shotW", 10}}, "bad_request", before},
      {{{"x", 1}, {"y", 1}, {"shotW", "inf"}, {"shotH", "inf"}}, "bad_request", before},
      {{{"x", 1}, {"y", 1}, {"shotW", "nan"}, {"shotH", 10}}, "bad_request", before},
      {{{"x", 1000}, {"y", 1}, {"shotW", 1000}, {"shotH", 800}}, "bad_request", "자리가 그림 밖이다 — 그림은 1000×800 이다"},
      {{{"x", -0.5}, {"y", 1}, {"shotW", 1000.9}, {"shotH", 800.2}}, "bad_request",
       "자리가 그림 밖이다 — 그림은 1000×800 이다"},
      {{{"x", "nan"}, {"y", 1}, {"shotW", 1000}, {"shotH", 800}}, "bad_request", "자리가 그림 밖이다 — 그림은 1000×800 이다"},
      {{{"x", 1e30}, {"y", 1}, {"shotW", 1e30}, {"shotH", 800}}, "bad_request",
       "자리가 그림 밖이다 — 그림은 1000000000000000019884624838656×800 이다"},
      {{{"x", 1}, {"y", 1}, {"shotW", 1e30}, {"shotH", 800}}, "stale_shot",
       "그림을 찍은 뒤 창 크기가 바뀌었다 — app.shot 을 다시 찍고 그 좌표로 해라"},
  };
  for (const Case& c : cases) {
    const Fail f = failure([&] { Shot::point(el("wide"), c.request, "x", "y"); });
    EXPECT_EQ(f.code, c.code) << c.request.dump();
    EXPECT_EQ(f.message, c.message) << c.request.dump();
  }
  // The caller's keys name what is missing.
  EXPECT_EQ(failure([&] { Shot::point(el("wide"), {{"x", 1}, {"y", 1}}, "toX", "toY"); }).message,
            "ref 나 그림의 자리(toX · toY)가 필요하다");
}

TEST_F(PointTest, AChangedAspectRatioMakesThePictureStale) {
  const Json request = {{"x", 500}, {"y", 400}, {"shotW", 1000}, {"shotH", 800}};
  // 1.25 against 1000 / 820 = 1.2195: 0.0305 apart.
  sim.desktop().apply(simtest::Change::set(el("wide"), "AXSize", platform::ax::Size{1000, 820}));
  const Fail f = failure([&] { Shot::point(el("wide"), request, "x", "y"); });
  EXPECT_EQ(f.code, "stale_shot");
  // 1000 / 810: 0.0154 apart, mapped with the new frame; a move only moves the point.
  sim.desktop().apply(simtest::Change::set(el("wide"), "AXSize", platform::ax::Size{1000, 810}));
  sim.desktop().apply(simtest::Change::set(el("wide"), "AXPosition", Point{0, 0}));
  EXPECT_EQ(Shot::point(el("wide"), request, "x", "y"), (Point{500, 405}));
  // Through the op the same way.
  sim.desktop().apply(simtest::Change::set(el("wide"), "AXSize", platform::ax::Size{1000, 820}));
  const Json reply = Json::parse(handle(R"({"op":"at","bundle":"com.example.mail","x":5,"y":5,"shotW":1000,"shotH":800})"));
  EXPECT_EQ(reply["code"], "stale_shot") << reply.dump();
}

TEST_F(PointTest, AtNamesThePressableElementUnderThePoint) {
  struct Case {
    Point point;
    std::string_view refOf;  // empty: no "ref"
    Json expected;
  } cases[] = {
      // On a button's text: the button.
      {{125, 70}, "send", {{"label", "Send"}, {"role", "버튼"}}},
      // Four levels below its button: the hit itself.
      {{125, 115}, "deep", {{"label", "Deep"}, {"role", "글"}}},
      // An icon-only button by its children: images by description, texts by value.
      {{200, 235}, "icon", {{"label", "Star · 3"}, {"role", "버튼"}}},
      // Of nine children the first eight.
      {{150, 435}, "many", {{"label", "1 · 2 · 3 · 4 · 5 · 6 · 7 · 8"}, {"role", "버튼"}}},
      {{150, 260}, "search", {{"label", "Search"}, {"role", "입력칸"}}},
      {{150, 290}, "off", {{"label", "Archive"}, {"role", "버튼"}, {"enabled", false}}},
      {{150, 330}, "note", {{"label", "Three new"}, {"role", "글"}}},
      {{150, 360}, "", {{"label", ""}, {"role", "글"}}},
      // Nothing there at all.
      {{5, 5}, "", {{"label", ""}}},
  };
  for (const Case& c : cases) {
    Json expected = c.expected;
    if (!c.refOf.empty()) expected["ref"] = ref(c.refOf);
    EXPECT_EQ(Shot::at(mail, c.point), expected) << c.point.x << ", " << c.point.y;
  }
  EXPECT_EQ(Shot::at(Target{"com.example.gone"}, {150, 330}), (Json{{"label", ""}}));
}

TEST_F(PointTest, ASecureFieldsValueNeverLabelsItsRow) {
  // Nor does that of a field whose subrole did not answer: it may be a password field.
  const Json seen = Shot::at(mail, {450, 395});
  EXPECT_EQ(seen["label"], "Account · Password · Token") << seen.dump();
  EXPECT_EQ(seen["ref"], ref("login"));
}

TEST_F(PointTest, TheOpAtAddsTheWindowKeys) {
  // 50 × 50 in a picture of 1000 × 800 pixels of a window of the same size: (150, 100) on screen.
  const Json reply =
      Json::parse(handle(R"({"op":"at","bundle":"com.example.mail","x":50,"y":"50","shotW":1000,"shotH":800})"));
  EXPECT_EQ(reply["result"], (Json{{"label", "Outer"}, {"role", "버튼"}, {"ref", ref("outer")}, {"window", "Wide"},
                                   {"pid", 501}, {"windowId", 11}}))
      << reply.dump();
  const Json missing = Json::parse(handle(R"({"op":"at","bundle":"com.example.mail","y":5,"shotW":10,"shotH":10})"));
  EXPECT_EQ(missing["error"], "ref 나 그림의 자리(x · y)가 필요하다");
}

}  // namespace shot_op_test
}  // namespace tavrin
