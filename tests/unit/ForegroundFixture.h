// A desktop for foreground steps: the mail application in front, the notes application behind it
// with a second, minimized window, both with windows that can be raised, made main and
// minimized. Pieces of the scene are the test's to choose.
#pragma once

#include <string>

#include "ProgramFixture.h"

namespace simtest {

struct Foreground {
  std::string mail = "";           // further keys of the mail application
  std::string notes = "";          // further keys of the notes application
  std::string timeline = "";       // timeline items
  std::string top = "";            // further top-level keys
  std::string notesDraft = "";     // further keys of the notes application's window "Draft"

  std::string scene() const {
    return R"({"version": 1, )" + top + R"("applications": [
      {"pid": 501, "bundleId": "com.example.mail", "name": "우편함", "active": true, )" + mail + R"(
       "element": {"settable": ["AXFrontmost"]},
       "windows": [{"number": 11, "title": "받은 편지함", "frame": [0, 0, 800, 600], "focused": true, "main": true,
         "tree": {"id": "mail.win", "settable": ["AXMinimized", "AXMain"], "actions": {"AXRaise": 0}}}]},
      {"pid": 502, "bundleId": "com.example.notes", "name": "메모", )" + notes + R"(
       "element": {"id": "notes.app", "settable": ["AXFrontmost"]},
       "windows": [
         {"number": 21, "title": "Draft", "frame": [100.5, 80.4, 500.5, 399.5], "main": true, "focused": true, )" +
           notesDraft + R"(
          "tree": {"id": "notes.draft", "settable": ["AXMinimized", "AXMain"], "actions": {"AXRaise": 0}}},
         {"number": 22, "title": "Old", "frame": [200, 200, 300, 300], "minimized": true,
          "tree": {"id": "notes.old", "settable": ["AXMinimized", "AXMain"], "actions": {"AXRaise": 0}}}]}],
      "timeline": [)" + timeline + "]}";
  }
};

// The journal's entries the program made, without their times.
inline platform::Json programMoves(Sim& sim) {
  platform::Json out = platform::Json::array();
  for (platform::Json entry : sim.desktop().journal()) {
    if (entry.value("by", "") != "program") continue;
    entry.erase("t");
    entry.erase("by");
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace simtest
