#include "main/Access.h"

#include "main/Fail.h"
#include "platform/Platform.h"

namespace tavrin::Access {

State& state() {
  static State s;
  return s;
}

void require() {
  platform::ax::Accessibility& ax = platform::current().ax;
  if (ax.isProcessTrusted()) return;
  State& s = state();
  if (!s.prompted) {
    s.prompted = true;
    // Only to make the system show its prompt; the answer is the one already known.
    (void)ax.isProcessTrustedWithPrompt();
  }
  throw Fail("no_access",
             "손쉬운 사용 권한이 없다 — 사용자에게 시스템 설정 › 개인정보 보호 및 보안 › 손쉬운 사용에서 "
             "Tavrin 를 켜 달라고 해라(켠 뒤 앱을 다시 띄우면 된다)");
}

}  // namespace tavrin::Access
