// The simulated desktop: applications with their accessibility trees, windows, the session and
// the permissions, as a scene describes them, answering through the seam's interfaces.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Bundles.h"
#include "platform/CodeSigning.h"
#include "platform/Opening.h"
#include "platform/Pasteboard.h"
#include "platform/ProcessLoad.h"
#include "platform/Input.h"
#include "platform/Capture.h"
#include "platform/DisplayStream.h"
#include "platform/Drawing.h"
#include "platform/Imaging.h"
#include "platform/Permissions.h"
#include "platform/Recognition.h"
#include "platform/Runtime.h"
#include "platform/Scripting.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/sim/FdStreams.h"
#include "platform/sim/Scene.h"
#include "platform/sim/Scheduler.h"
#include "platform/sim/SimInput.h"
#include "platform/sim/SimPictures.h"
#include "platform/sim/SimStreams.h"
#include "platform/sim/World.h"

namespace platform::sim {

class SimScriptEvents;

class Desktop {
 public:
  // Builds the world of `scene`, taking its element trees and ids. Calls that wait (latency, hung
  // applications) wait on `runtime`; the timeline runs on `scheduler`, `runtime`'s own.
  Desktop(Scene& scene, Runtime& runtime, Scheduler& scheduler);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  ax::Accessibility& accessibility();
  Workspace& workspace();
  WindowServer& windowServer();
  Permissions& permissions();
  input::Events& events();
  input::Taps& taps();
  input::State& inputState();
  ScreenCapture& capture();
  Imaging& imaging();
  Recognizer& recognizer();
  Opening& opening();
  Bundles& bundles();
  CodeSigning& signing();
  ProcessLoad& load();
  Streams& streams();
  DisplayStreams& displayStreams();
  Drawing& drawing();
  Pasteboard& pasteboard();
  SimScriptEvents& scriptEvents();

  // Starts the timeline: its items fire at their times on the runtime's clock, its triggers are
  // armed. `host`: where host lines go when the host speaks from the timeline, else null.
  void startTimeline(TimelineLineReader* host);

  // A line the program wrote to standard output, for triggers that wait for one.
  void lineWritten(std::string_view line);

  // Applies a test's control commands while the program waits for the host.
  std::unique_ptr<Scheduler::Control> controlChannel(int fd, const Scene& scene);

  // For tests.

  // The element a scene id names; throws std::out_of_range for an id the scene does not hold.
  ax::Element element(std::string_view sceneId);
  // Accessibility calls served for `element` of `kind`: with an empty name every call of that
  // kind, else those naming that attribute or action (a batched read counts each name it asks).
  // Calls that failed count too.
  int calls(const ax::Element& element, Call kind, std::string_view name = {});
  // Calls of `kind` over every element.
  int calls(Call kind);
  // Accessibility observers the program made.
  int observersMade();
  // Session taps granted to the program.
  int tapsMade();
  // Permission prompts shown (a trust check with prompt while not trusted).
  int trustPrompts();
  int screenCaptureRequests();
  // Capture calls served, refused ones included.
  int captureCalls(CaptureCall kind);
  // Every capture stream made so far, in the order they were made.
  std::vector<StreamFacts> streamFacts();
  // Display streams whose capture runs now.
  int streamsRunning();
  // The texts painted in the window of a window element but absent from its tree, where they lie
  // now; nothing for other elements.
  std::vector<ScenePaint> painted(const ax::Element& window);
  // Changes the world as a timeline item would, and journals it.
  void apply(const Change& change);
  // Whether changes and events go into the journal from now on (they do until told otherwise).
  void keepJournal(bool keep);
  // The journal so far: world changes and delivered events, each with "t" in seconds since the
  // desktop started and who made it; from the entry numbered `from` on.
  Json journal(size_t from = 0);
  // What application `pid` keeps, in bytes, as its scripts' budget counts it (World::App::held);
  // 0 for no such application.
  size_t held(pid_t pid);
  // The events process `pid` received, in order.
  std::vector<Delivered> delivered(pid_t pid);
  // Whether activation events told the application it is active while it is not in front.
  bool fakeActive(pid_t pid);
  // The pasteboard's items, change count and history, as the control channel shows them.
  Json pasteboardState();
  // The session's event taps, head first.
  std::vector<TapFacts> tapFacts();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::sim
