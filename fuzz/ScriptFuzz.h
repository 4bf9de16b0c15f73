// One input of the script fuzzer: any bytes as source compile or fail with a number and a
// message, and a compiled script runs to its end or its stop without crash; its result has a
// text form. The same bytes run as a query on a simulated desktop, where nothing but a read of the
// target application may arrive. Shared by the fuzz target and the replay of its corpus.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "main/Commands.h"
#include "main/Fail.h"
#include "main/Query.h"
#include "main/Reset.h"
#include "platform/Platform.h"
#include "platform/sim/Backend.h"
#include "tests/unit/ScriptDoubles.h"

namespace scriptfuzz {

// A notes application with a dictionary (windows, rows, a reference into the files application
// and one to a remote address, its own commands) beside the files application it refers into.
struct QueryDesktop {
  QueryDesktop() {
    std::filesystem::create_directories(root / "Notes.app" / "Contents" / "Resources");
    std::ofstream(root / "Notes.app" / "Contents" / "Resources" / "Notes.sdef") << "";
    const std::string scene = R"({"version": 1, "bundles": ")" + root.string() + R"(", "applications": [
      {"pid": 501, "bundleId": "com.example.notes", "bundlePath": "Notes.app", "active": true,
       "windows": [{"number": 1, "title": "메모", "frame": [0, 0, 300, 200],
                    "tree": {"children": [{"id": "notes", "role": "AXTable", "frame": [0, 0, 300, 200], "children": [
                      {"role": "AXRow", "frame": [0, 0, 300, 20], "children": [{"role": "AXStaticText", "frame": [0, 0, 300, 20], "attributes": {"AXValue": "Plan"}}]},
                      {"role": "AXRow", "frame": [0, 20, 300, 20], "children": [{"role": "AXStaticText", "frame": [0, 20, 300, 20], "attributes": {"AXValue": "Budget"}}]}]}]}}],
       "dictionary": {
         "classes": [
           {"name": "window", "plural": "windows", "code": "cwin", "windows": true,
            "properties": [{"name": "name", "code": "pnam", "attribute": "AXTitle"}]},
           {"name": "note", "plural": "notes", "code": "note", "rows": "notes",
            "properties": [{"name": "name", "code": "pnam", "attribute": "AXValue", "child": 0},
                           {"name": "attachment", "code": "atch", "refers": {"pid": 502, "class": "cwin", "term": "window", "index": 1}},
                           {"name": "source", "code": "srce", "refers": {"remote": "eppc://far/notes", "class": "cwin", "term": "window", "index": 1}}]}],
         "commands": [{"name": "archive", "code": "NoteArch", "parameters": [{"name": "into", "code": "arIn"}], "result": true}]}},
      {"pid": 502, "bundleId": "com.example.files", "windows": [{"number": 2, "title": "문서", "frame": [400, 0, 300, 200]}],
       "dictionary": {"classes": [{"name": "window", "plural": "windows", "code": "cwin", "windows": true,
                                   "properties": [{"name": "name", "code": "pnam", "attribute": "AXTitle"}]}]}}]})";
    backend = std::make_unique<platform::sim::Backend>(platform::sim::parseScene(scene),
                                                       platform::sim::Backend::Options{platform::sim::ClockKind::kVirtual, -1, 1, 2});
  }
  ~QueryDesktop() {
    backend.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("tavrin-query-fuzz-" + std::to_string(::getpid()));
  std::unique_ptr<platform::sim::Backend> backend;
};

// Runs `bytes` as a query; aborts when any script event but a read of the notes application
// reached the desktop.
inline void query(std::string_view bytes) {
  static QueryDesktop desktop;
  platform::Install install(desktop.backend->platform());
  tavrin::resetComponents();
  try {
    (void)tavrin::Query::run(tavrin::Target{"com.example.notes"}, bytes);
  } catch (const tavrin::Fail&) {
  }
  static size_t seen = 0;
  const platform::Json journal = desktop.backend->desktop().journal(seen);
  seen += journal.size();
  for (const platform::Json& entry : journal) {
    if (entry.value("by", "") != "script") continue;
    if (!entry.contains("event")) std::abort();  // the application made something
    const platform::Json& e = entry["event"];
    const std::string kind = e.value("class", "") + "/" + e.value("id", "");
    const bool read = kind == "core/getd" || kind == "core/cnte" || kind == "core/doex" || kind == "ascr/gdte";
    if (e.value("pid", 0) != 501 || !read) std::abort();
  }
}

inline void exercise(std::string_view bytes) {
  namespace script = platform::script;
  scripttest::Session session;
  scripttest::Recorder& recorder = session.recorder;
  // Endless loops end at the active procedure; answers alternate so that both branches run.
  recorder.stopAfter = 2000;
  recorder.answer = [&recorder](const script::Event&) {
    return recorder.events.size() % 2 ? script::Value(true) : script::Value(int64_t(2));
  };
  const auto s = session.instance->make(std::string(bytes));
  if (!s) return;
  script::ScriptError error;
  if (!s->compile(&error)) {
    if (error.number == 0 || !error.message || error.message->empty()) std::abort();
    return;
  }
  if (s->execute(&error)) {
    (void)tavrin::Commands::resultText(*s);
  } else if (error.number == 0) {
    std::abort();
  }
  if (session.platform.sent != 0) std::abort();  // nothing leaves but through the send procedure
  query(bytes);
}

}  // namespace scriptfuzz
