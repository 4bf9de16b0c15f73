// A window of 2,000 elements that several benchmarks read.
#pragma once

#include <string_view>

namespace benchscene {

// 333 forms of a label, a button, a field, a check box, a text and an unlabelled picture in a
// window: 2,000 elements with the window and its heading. Texts are Korean, as users see them.
inline constexpr std::string_view FORMS = R"({"version": 1, "applications": [{"pid": 700, "bundleId": "com.example.forms",
  "windows": [{"number": 1, "title": "양식", "frame": [0, 0, 1200, 900], "focused": true, "tree": {"children": [
    {"role": "AXHeading", "title": "신청서 목록"},
    {"repeat": {"count": 333, "from": 1, "element": {"role": "AXGroup", "children": [
      {"role": "AXStaticText", "attributes": {"AXValue": "신청자 {i}의 이름"}},
      {"role": "AXButton", "title": "저장 {i}", "attributes": {"AXEnabled": true}},
      {"role": "AXTextField", "title": "이메일 {i}", "settable": ["AXValue"], "attributes": {"AXValue": "user{i}@example.com"}},
      {"role": "AXCheckBox", "title": "동의 {i}", "attributes": {"AXValue": 0}},
      {"role": "AXImage"}]}}}]}}]}]})";

}  // namespace benchscene
