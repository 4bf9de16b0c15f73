#include "main/PreparedInput.h"

#include "main/Request.h"

namespace tavrin::PreparedInput {

State& state() {
  static State s;
  return s;
}

Fail failure() {
  return Fail("stale_prepared",
              "대기 중 대상 창·내용·입력 칸이 바뀌었거나 실행 근거가 만료돼 입력하지 않았다 — app.read 또는 "
              "app.shot으로 확인한 뒤 다음 동작을 정해라",
              {{"delivery", "not_sent"}});
}

void validate(const platform::Json& request) {
  auto token = str(request, "prepared");
  if (!token) return;
  auto& entries = state().entries;
  auto it = entries.find(*token);
  if (it == entries.end()) throw failure();
}

// Target snapshots arrive with prepared input proper; until then nothing can be kept, and the
// host is told so by "preparedUnavailable".
std::string save(const platform::Json& request) {
  throw Fail("failed", "대상의 지금 상태를 담지 못했다");
}

void discard(const platform::Json& request) {
  if (auto token = str(request, "prepared")) state().entries.erase(*token);
}

}  // namespace tavrin::PreparedInput
