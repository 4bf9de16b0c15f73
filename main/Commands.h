// Op "command": a command in the target application's own scripting dictionary. Its text passes a
// filter before anything is compiled, is wrapped so that it addresses the target application
// alone, and runs under a deadline with every event it sends checked on its way out.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "main/Procedures.h"
#include "main/Target.h"
#include "main/Targets.h"
#include "platform/Json.h"
#include "platform/Scripting.h"

namespace tavrin::Commands {

// The longest command text, in UTF-8 bytes.
inline constexpr size_t MAX_BYTES = 48000;
// Words and marks a command may not hold outside its string literals.
inline constexpr std::string_view FORBIDDEN =
    "(?i)\\b(tell|application|process|using|use|run|do|script|load|activate|launch|quit|keystroke|key\\s+code|"
    "click|clipboard|pasteboard|frontmost|current\\s+application)\\b|--|\\(\\*|\\*\\)|¬";
// How long a command may run, compiling included; as long as a query may.
inline constexpr double DEADLINE = 15;
// The most bytes the text form of a command's or query's result may take in the reply, escapes
// included: the longest text a run may build (4 MiB) comes back whole as long as it needs no
// escapes, and a host that reads replies line by line never holds much more than that.
inline constexpr size_t MAX_RESULT_BYTES = size_t(4) << 20;

struct Prepared {
  Targets::App app;
  std::string source;
};

// The command with every string literal (a double quote, any characters but a double quote or a
// backslash and backslashes each with the character after it, a double quote) replaced by one
// space; a literal that does not close stays.
std::string stripLiterals(std::string_view command);

// The three lines that send `command` to the application of `bundle` alone.
std::string wrap(std::string_view bundle, std::string_view command);

// Checks the text and finds the application: fails "bad_request" (empty or too long),
// "unsupported_script" (a forbidden word or mark outside literals, an open literal, « or »),
// "not_running", and "unsupported_method" (no scripting dictionary).
Prepared prepare(const Target& target, std::string_view command);

// One command's watch over the events it sends: installed on the component as its send and
// active procedures, with itself as their reference constant.
class Gate {
 public:
  Gate(pid_t pid, std::string bundle, double deadline) : pid_(pid), bundle_(std::move(bundle)), deadline_(deadline) {}

  // Saves the component's own procedures and puts the gate's in their place; false when the
  // component refuses.
  bool install(platform::script::Component& component);
  // Puts the component's own procedures back.
  void uninstall(platform::script::Component& component);

  // The deadline passed, an event cut short by it included.
  bool late() const { return late_; }
  // An event for another process was held back.
  bool refused() const { return refused_; }

  static int16_t send(const platform::script::Event& event, platform::script::Reply* reply, int32_t mode,
                      int16_t priority, int32_t timeoutTicks, void* idle, void* filter, void* refcon);
  static int16_t active(void* refcon);

 private:
  bool expired();

  pid_t pid_;
  std::string bundle_;
  double deadline_;
  Procedures saved_;
  bool late_ = false;
  bool refused_ = false;
};

// The text form of the script's last result, empty when it had none; absent when it takes more
// than MAX_RESULT_BYTES in a reply, and then built no further than that.
std::optional<std::string> resultText(platform::script::Script& script);
// The message of a result past MAX_RESULT_BYTES: `subject` ("질의 결과가"), then that it is too
// large and the bound.
std::string resultTooLarge(std::string_view subject);

// {"via": "command", "result", "delivery": "sent"}. Throws the failures of prepare,
// "user_activity", "bad_request" (the runner refuses the source), "unsupported_method" (does not
// compile) and "command_failed".
platform::Json run(const Target& target, std::string_view command);

}  // namespace tavrin::Commands
