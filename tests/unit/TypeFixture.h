// An editor in front with one control of every kind typing meets, and op "type" run through the
// request handler on it under the virtual clock.
#pragma once

#include <string>

#include "ProgramFixture.h"
#include "main/Reader.h"
#include "main/tavrin-mac.h"
#include "platform/Json.h"

namespace simtest {

// Pieces of the scene are the test's to choose.
struct Editor {
  std::string app = "";       // further keys of the editor
  std::string top = "";       // further top-level keys
  std::string timeline = "";  // timeline items
  std::string focus = "note";
  std::string pin = R"({"shows": "mask"})";  // how the secure field hides its value

  std::string scene() const {
    return R"({"version": 1, "selfPid": 900, )" + top + R"("applications": [
      {"pid": 600, "bundleId": "com.example.editor", "name": "Editor", "active": true, "focus": ")" +
           focus + R"(", )" + app + R"(
       "windows": [{"number": 60, "title": "main", "frame": [0, 0, 800, 600], "focused": true, "main": true,
         "tree": {"id": "win", "children": [
        {"id": "slider", "role": "AXSlider", "frame": [10, 10, 200, 20], "settable": ["AXValue", "AXFocused"],
         "attributes": {"AXValue": 0.25}},
        {"id": "clamp", "role": "AXSlider", "frame": [10, 10, 200, 20], "settable": ["AXValue"],
         "attributes": {"AXValue": 0.25},
         "reactions": [{"set": "AXValue", "do": [{"set": {"element": "clamp", "attribute": "AXValue", "value": 1.0}}]}]},
        {"id": "dial", "role": "AXIncrementor", "frame": [220, 10, 40, 20], "settable": ["AXValue"],
         "setErrors": {"AXValue": -25200}, "attributes": {"AXValue": 3}},
        {"id": "name", "role": "AXTextField", "frame": [10, 40, 300, 24],
         "settable": ["AXValue", "AXSelectedTextRange", "AXSelectedText", "AXFocused"],
         "attributes": {"AXValue": "old", "AXSelectedTextRange": {"range": [3, 0]}}},
        {"id": "upper", "role": "AXTextField", "frame": [10, 70, 300, 24], "settable": ["AXValue", "AXFocused"],
         "attributes": {"AXValue": ""},
         "reactions": [{"set": "AXValue", "do": [{"set": {"element": "upper", "attribute": "AXValue", "value": "NEW"}}]}]},
        {"id": "combo", "role": "AXComboBox", "frame": [10, 100, 300, 24],
         "settable": ["AXValue", "AXSelectedTextRange", "AXSelectedText", "AXFocused"],
         "attributes": {"AXValue": "one", "AXSelectedTextRange": {"range": [0, 0]}}},
        {"id": "area", "role": "AXTextArea", "frame": [10, 130, 300, 100],
         "settable": ["AXSelectedTextRange", "AXSelectedText", "AXFocused"],
         "attributes": {"AXValue": "first\nsecond", "AXSelectedTextRange": {"range": [0, 0]}}},
        {"id": "mangle", "role": "AXTextArea", "frame": [10, 240, 300, 40],
         "settable": ["AXSelectedTextRange", "AXSelectedText"],
         "attributes": {"AXValue": "", "AXSelectedTextRange": {"range": [0, 0]}},
         "reactions": [{"set": "AXSelectedText", "do": [{"set": {"element": "mangle", "attribute": "AXValue", "value": "?"}}]}]},
        {"id": "stuck", "role": "AXTextField", "frame": [10, 290, 300, 24], "settable": ["AXValue", "AXFocused"],
         "setErrors": {"AXValue": -25204}, "attributes": {"AXValue": ""}},
        {"id": "page", "role": "AXWebArea", "frame": [320, 10, 400, 300], "children": [
          {"id": "group", "role": "AXGroup", "frame": [330, 20, 380, 200], "children": [
            {"id": "webField", "role": "AXTextField", "frame": [340, 30, 300, 24],
             "settable": ["AXSelectedTextRange", "AXSelectedText", "AXFocused"],
             "attributes": {"AXValue": "draft", "AXSelectedTextRange": {"range": [5, 0]}}}]}]},
        {"id": "note", "role": "AXTextArea", "frame": [10, 320, 300, 100], "settable": ["AXFocused"],
         "attributes": {"AXValue": "ab", "AXSelectedTextRange": {"range": [2, 0]}}},
        {"id": "pin", "role": "AXTextField", "frame": [10, 430, 300, 24], "settable": ["AXValue", "AXFocused"],
         "secure": )" +
           pin + R"(, "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": ""}},
        {"id": "keyed", "role": "AXTextField", "frame": [10, 460, 300, 24], "settable": ["AXFocused"],
         "secure": {"shows": "mask"}, "attributes": {"AXSubrole": "AXSecureTextField", "AXValue": ""}},
        {"id": "sevenMasks", "role": "AXTextField", "frame": [10, 490, 300, 24], "settable": ["AXValue"],
         "attributes": {"AXValue": ""},
         "reactions": [{"set": "AXValue", "do": [{"set": {"element": "sevenMasks", "attribute": "AXValue",
                                                          "value": "\u2022\u2022\u2022\u2022\u2022\u2022\u2022"}}]}]},
        {"id": "sevenCountsEight", "role": "AXTextField", "frame": [10, 490, 300, 24], "settable": ["AXValue"],
         "attributes": {"AXValue": "", "AXNumberOfCharacters": 8},
         "reactions": [{"set": "AXValue", "do": [{"set": {"element": "sevenCountsEight", "attribute": "AXValue",
                                                          "value": "\u2022\u2022\u2022\u2022\u2022\u2022\u2022"}}]}]},
        {"id": "clear", "role": "AXTextField", "frame": [10, 520, 300, 24], "settable": ["AXValue", "AXFocused"],
         "errors": {"AXNumberOfCharacters": -25205}, "attributes": {"AXValue": ""}},
        {"id": "blank", "role": "AXTextField", "frame": [10, 550, 300, 24], "settable": ["AXValue"],
         "errors": {"AXNumberOfCharacters": -25205}, "attributes": {"AXValue": ""},
         "reactions": [{"set": "AXValue", "do": [{"set": {"element": "blank", "attribute": "AXValue", "value": ""}}]}]},
        {"id": "button", "role": "AXButton", "title": "OK", "frame": [700, 560, 80, 24], "settable": ["AXFocused"]}]}}]}],
      "timeline": [)" +
           timeline + "]}";
  }
};

inline const tavrin::Target EDITOR{"com.example.editor"};

// A "type" request on the editor; `ref` names a scene element, empty for none.
inline platform::Json typing(Sim& sim, const std::string& ref, const std::string& text,
                             platform::Json extra = platform::Json::object()) {
  platform::Json request = {
      {"op", "type"}, {"bundle", "com.example.editor"}, {"text", text}, {"actionId", "t1"}};
  if (!ref.empty()) request["ref"] = tavrin::Reader::refs(EDITOR).id(sim.el(ref));
  for (auto& [key, value] : extra.items()) request[key] = value;
  return request;
}

inline platform::Json ask(const platform::Json& request) {
  return platform::Json::parse(tavrin::handle(request.dump()));
}

// The grant that lets a request borrow the screen at once.
inline platform::Json granted(platform::Json extra = platform::Json::object()) {
  extra["screen"] = {{"idle", 0}};
  return extra;
}

// An attribute of a scene element as JSON: text, numbers and ranges as [location, length]; null
// when it cannot be read.
inline platform::Json attribute(Sim& sim, const std::string& id, const char* name) {
  const ax::Result<ax::Value> v = sim.ax().copyAttribute(sim.el(id), name);
  if (!v.ok()) return nullptr;
  if (const auto* s = v.value.get<std::string>()) return *s;
  if (const auto* d = v.value.get<double>()) return *d;
  if (const auto* i = v.value.get<int64_t>()) return *i;
  if (const auto* r = v.value.get<ax::Range>()) return {r->location, r->length};
  return nullptr;
}

}  // namespace simtest
