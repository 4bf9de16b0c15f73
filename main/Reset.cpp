#include "main/Reset.h"

#include "main/Access.h"
#include "main/Actions.h"
#include "main/Activity.h"
#include "main/Background.h"
#include "main/ClickRecovery.h"
#include "main/ControlPolicy.h"
#include "main/Guard.h"
#include "main/InputTrace.h"
#include "main/Invocation.h"
#include "main/Load.h"
#include "main/Ocr.h"
#include "main/Pending.h"
#include "main/Pointer.h"
#include "main/PreparedInput.h"
#include "main/Reader.h"
#include "main/Restore.h"
#include "main/Screen.h"
#include "main/Sharing.h"
#include "main/Shot.h"
#include "main/Targets.h"
#include "main/Watch.h"

namespace tavrin {

void resetComponents() {
  Access::state() = {};
  Actions::state() = {};
  Activity::state() = {};
  Background::state() = {};
  ClickRecovery::state() = {};
  ControlPolicy::state() = {};
  Guard::reset();
  InputTrace::reset();
  Invocation::state() = {};
  Load::state() = {};
  Ocr::state() = {};
  Pending::clear();
  Pointer::state() = {};
  PreparedInput::state() = {};
  Reader::state() = {};
  Restore::state() = {};
  Screen::state() = {};
  Sharing::state() = {};
  Shot::state() = {};
  Targets::state() = {};
  Watch::reset();
}

}  // namespace tavrin
