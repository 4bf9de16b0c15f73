// Stand-ins around our script language: platform events that must not be reached, and a send
// procedure that records every event and answers from a small notes dictionary.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Scripting.h"
#include "platform/linux/ScriptLanguage.h"

namespace scripttest {

namespace script = platform::script;

// The platform's side: a test that reaches it has lost its own send procedure.
struct NoEvents final : script::Events {
  int16_t send(const script::Event&, script::Reply*, int32_t, int32_t) override {
    ++sent;
    return script::kProcNotFound;
  }
  std::optional<script::Descriptor> coerce(const script::Descriptor&, script::Code) override { return std::nullopt; }
  void step() override { ++steps; }
  int sent = 0;
  int steps = 0;
};

inline script::Value notesTerminology() {
  using script::Record;
  auto cls = [](const char* name, const char* plural, const char* code) {
    return script::Value(Record{{"kind", "class"}, {"name", name}, {"plural", plural}, {"code", code}});
  };
  auto prop = [](const char* name, const char* code) {
    return script::Value(Record{{"kind", "property"}, {"name", name}, {"code", code}});
  };
  return script::List{cls("window", "windows", "cwin"),
                      cls("note", "notes", "note"),
                      cls("folder", "folders", "cfol"),
                      prop("name", "pnam"),
                      prop("tags", "tags"),
                      prop("folder", "fldr"),
                      Record{{"kind", "command"},
                             {"name", "archive"},
                             {"code", "NoteArch"},
                             {"parameters", script::List{Record{{"name", "into"}, {"code", "arIn"}}}}}};
}

// Records each event; answers the terminology event from notesTerminology() and every other one
// with `answer` (nothing by default).
struct Recorder {
  std::vector<script::Event> events;
  std::function<script::Value(const script::Event&)> answer;
  int16_t result = script::kNoErr;
  int activeCalls = 0;
  int stopAfter = -1;  // the active procedure stops the run at this call

  static int16_t send(const script::Event& event, script::Reply* reply, int32_t, int16_t, int32_t, void*, void*,
                      void* refcon) {
    auto* r = static_cast<Recorder*>(refcon);
    r->events.push_back(event);
    if (event.eventClass == script::code("ascr")) {
      reply->parameters = {{script::kDirect, notesTerminology()}};
      return script::kNoErr;
    }
    if (r->result != script::kNoErr) return r->result;
    if (r->answer) reply->parameters = {{script::kDirect, r->answer(event)}};
    return script::kNoErr;
  }
  static int16_t active(void* refcon) {
    auto* r = static_cast<Recorder*>(refcon);
    return ++r->activeCalls == r->stopAfter ? script::kUserCanceled : script::kNoErr;
  }
  void install(script::Component& component) {
    component.setSendProcedure(&Recorder::send, this);
    component.setActiveProcedure(&Recorder::active, this);
  }
  // The events but the terminology, each as "class/id key=literal ...".
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const script::Event& e : events) {
      if (e.eventClass == script::code("ascr")) continue;
      std::string line = script::codeText(e.eventClass) + "/" + script::codeText(e.eventId);
      for (const auto& [key, value] : e.parameters) line += " " + script::codeText(key) + "=" + script::literal(value);
      out.push_back(line);
    }
    return out;
  }
};

// A fresh language instance whose events go to a recorder, with the notes application at pid 501
// as its default target unless told otherwise.
struct Session {
  NoEvents platform;
  std::unique_ptr<script::Scripting> scripting = script::ownScripting(platform);
  std::unique_ptr<script::LanguageInstance> instance = scripting->language("AppleScript")->instance();
  Recorder recorder;

  explicit Session(bool target = true) {
    recorder.install(instance->component());
    if (target) instance->component().setDefaultTarget(script::pidAddress(501));
  }
};

}  // namespace scripttest
