// Scripting: a script language with language instances and their scripting component, and the
// events a script sends to applications. Every event leaves through the component's send
// procedure, by default the platform's `send`; the component calls its active procedure before
// each statement and loop turn it runs. Both procedures carry a reference constant, so a caller
// can put a gate of its own in front of the platform's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Utf8.h"

namespace platform::script {

// A four-character code, as events, classes and properties are named.
using Code = uint32_t;
constexpr Code code(const char (&s)[5]) {
  return Code(uint8_t(s[0])) << 24 | Code(uint8_t(s[1])) << 16 | Code(uint8_t(s[2])) << 8 | Code(uint8_t(s[3]));
}
// The four characters of a code.
std::string codeText(Code c);
// A code from exactly four bytes of text; absent otherwise.
std::optional<Code> codeOf(std::string_view text);

// Result codes of the procedures and calls below.
inline constexpr int16_t kNoErr = 0;
inline constexpr int16_t kParamErr = -50;
inline constexpr int16_t kMemFull = -108;
inline constexpr int16_t kUserCanceled = -128;
inline constexpr int16_t kProcNotFound = -600;
inline constexpr int16_t kConnectionInvalid = -609;
inline constexpr int16_t kCoercionFail = -1700;
inline constexpr int16_t kTimeout = -1712;
inline constexpr int16_t kNoSuchObject = -1728;
inline constexpr int16_t kEventNotHandled = -1708;
inline constexpr int16_t kNotPermitted = -1743;
inline constexpr int16_t kRemoteRefused = -906;
inline constexpr int16_t kSyntaxError = -2741;
inline constexpr int16_t kUndefined = -2753;

// Address and value kinds of descriptors.
inline constexpr Code kPid = code("kpid");      // 4 bytes: a process id, host order
inline constexpr Code kSerial = code("psn ");   // 8 bytes: a process serial number, host order
inline constexpr Code kBundle = code("bund");   // a bundle identifier, UTF-8
inline constexpr Code kRemote = code("aprl");   // a remote application's address, UTF-8
inline constexpr Code kAddress = code("addr");  // the address attribute of an event

// A tagged run of bytes: an event's address, or a coercion of it.
struct Descriptor {
  Code type = 0;
  std::string data;
  friend bool operator==(const Descriptor&, const Descriptor&) = default;
};
Descriptor pidAddress(pid_t pid);
Descriptor serialAddress(uint64_t serial);
// The pid of a 4-byte kPid descriptor; absent for any other.
std::optional<pid_t> pidOf(const Descriptor& d);

struct Value;
using List = std::vector<Value>;
using Record = std::vector<std::pair<std::string, Value>>;  // labels in the order written

// One step of an object reference, from the application down.
struct Step {
  enum class Form { kProperty, kIndex, kName, kId, kEvery };
  Form form = Form::kEvery;
  Code want = 0;          // the class; kProperty: the property
  std::string term;       // the dictionary's name of `want`, for the source form
  int64_t index = 0;      // kIndex (from 1; negative counts from the end), kId
  std::string name;       // kName
  friend bool operator==(const Step&, const Step&) = default;
};

// An object of an application: where it lives and how to find it there.
struct Reference {
  Descriptor address;
  std::vector<Step> path;
  friend bool operator==(const Reference&, const Reference&) = default;
};

struct Value {
  std::variant<std::monostate, bool, int64_t, double, std::string, List, Record, Reference> v;
  Value() = default;
  template <class T>
  requires std::is_constructible_v<decltype(v), T&&> Value(T&& x) : v(std::forward<T>(x)) {}
  Value(const char* text) : v(std::string(text)) {}
  Value(int x) : v(int64_t(x)) {}
  template <class T>
  const T* get() const {
    return std::get_if<T>(&v);
  }
  bool empty() const { return std::holds_alternative<std::monostate>(v); }
  friend bool operator==(const Value&, const Value&) = default;
};

// The text of a value as the language writes it, into `out` a piece at a time, so that nothing past
// its limit is built: text as is, numbers and truth values in the language's form, lists and
// records in literal form, a reference in source form, nothing empty.
void writeResultText(CappedText& out, const Value& value);
// A value written as a literal of the language (texts quoted and escaped); the same into `out`.
std::string literal(const Value& value);
void writeLiteral(CappedText& out, const Value& value);
// What a message quotes of a value: the excerpt of its literal, built no further than that needs.
std::string literalExcerpt(const Value& value);

// Parameter keys of events.
inline constexpr Code kDirect = code("----");
inline constexpr Code kData = code("data");       // set: the new value
inline constexpr Code kClass = code("kocl");      // count, make: the class
inline constexpr Code kLocation = code("insh");   // make: where
inline constexpr Code kProperties = code("prdt"); // make: the new object's properties
inline constexpr Code kErrorNumber = code("errn");
inline constexpr Code kErrorText = code("errs");

struct Event {
  Code eventClass = 0;
  Code eventId = 0;
  Descriptor address;
  std::vector<std::pair<Code, Value>> parameters;  // in the order given

  const Value* parameter(Code key) const;
  // The address attribute (kAddress); absent for any other key.
  std::optional<Descriptor> attribute(Code key) const;
};

// An application's answer: its result under kDirect, or its error under kErrorNumber and
// kErrorText.
struct Reply {
  std::vector<std::pair<Code, Value>> parameters;
  const Value* parameter(Code key) const;
};

// Send modes.
inline constexpr int32_t kWaitReply = 0x03;
inline constexpr int32_t kNeverInteract = 0x10;
inline constexpr int32_t kInteractionBits = 0x30;
// A time-out of -1 ticks: the platform's own default.
inline constexpr int32_t kDefaultTimeout = -1;

using SendProc = int16_t (*)(const Event& event, Reply* reply, int32_t mode, int16_t priority,
                             int32_t timeoutTicks, void* idle, void* filter, void* refcon);
using ActiveProc = int16_t (*)(void* refcon);

// The platform's delivery of events to applications.
class Events {
 public:
  virtual ~Events() = default;
  // Delivers `event` to the process its address names and waits at most `timeoutTicks` / 60 s
  // (the platform's default of 7200 ticks when not above 0) for the answer into `reply`. Returns
  // 0 (an application's own failure then lies in the reply), kProcNotFound for an address that
  // names no running process, kRemoteRefused for a remote one, kTimeout without an answer in time.
  virtual int16_t send(const Event& event, Reply* reply, int32_t mode, int32_t timeoutTicks) = 0;
  // A process address as `to` (kPid or kSerial); absent when it names no running process or is
  // not a process address (bundle identifiers and remote addresses are not).
  virtual std::optional<Descriptor> coerce(const Descriptor& address, Code to) = 0;
  // A copy of `event` for inspection; absent when it cannot be copied.
  virtual std::optional<Event> duplicate(const Event& event) { return event; }
  // What one step of a script runner costs the platform: on the simulated desktop's virtual clock
  // a small fixed time, so that a run that sends nothing still meets its deadlines.
  virtual void step() = 0;
};

// A compiler's or runner's failure: its number and, where it has one, its message.
struct ScriptError {
  int32_t number = 0;
  std::optional<std::string> message;
};

class Script {
 public:
  virtual ~Script() = default;
  // False with `error` set when the source does not compile.
  virtual bool compile(ScriptError* error) = 0;
  // Runs a compiled script. False with `error` set when the run fails.
  virtual bool execute(ScriptError* error) = 0;
  // Writes the text form of the last run's result into `out` (writeResultText); false when it had
  // none.
  virtual bool resultText(CappedText& out) = 0;
};

// The scripting component of a language instance: its procedures and its default target.
class Component {
 public:
  virtual ~Component() = default;
  virtual int16_t sendProcedure(SendProc* proc, void** refcon) = 0;
  virtual int16_t setSendProcedure(SendProc proc, void* refcon) = 0;
  virtual int16_t activeProcedure(ActiveProc* proc, void** refcon) = 0;
  virtual int16_t setActiveProcedure(ActiveProc proc, void* refcon) = 0;
  // Where events go that name no application; kParamErr for a descriptor that is no address.
  virtual int16_t setDefaultTarget(const Descriptor& address) = 0;
  virtual std::optional<Descriptor> defaultTarget() = 0;
};

class LanguageInstance {
 public:
  virtual ~LanguageInstance() = default;
  virtual Component& component() = 0;
  // A script of `source` on this instance; null when the source cannot be taken (not UTF-8, a NUL).
  virtual std::unique_ptr<Script> make(std::string source) = 0;
};

class Language {
 public:
  virtual ~Language() = default;
  // A fresh instance, whose component starts with the platform's send procedure and an active
  // procedure that lets everything run.
  virtual std::unique_ptr<LanguageInstance> instance() = 0;
};

class Scripting {
 public:
  virtual ~Scripting() = default;
  // The language of that name ("AppleScript"); null when there is none.
  virtual Language* language(std::string_view name) = 0;
};

}  // namespace platform::script
