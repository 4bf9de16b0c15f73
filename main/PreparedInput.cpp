#include "main/PreparedInput.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

#include "main/Encode.h"
#include "main/Random.h"
#include "main/Request.h"
#include "platform/Platform.h"

namespace tavrin::PreparedInput {

using platform::Json;

namespace {

std::array<unsigned char, 32> randomKey() {
  std::array<unsigned char, 32> key{};
  Random::fill(key);
  return key;
}

// A fresh random UUID (version 4) in its usual text form with upper-case digits.
std::string newToken() {
  unsigned char b[16];
  Random::fill(b);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string token;
  for (size_t i = 0; i < sizeof b; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) token += '-';
    token += HEX[b[i] >> 4];
    token += HEX[b[i] & 0x0f];
  }
  return token;
}

double now() {
  return platform::current().runtime.uptime();
}

}  // namespace

Stored& state() {
  static Stored s;
  return s;
}

Fail failure() {
  return Fail("stale_prepared",
              "대기 중 대상 창·내용·입력 칸이 바뀌었거나 실행 근거가 만료돼 입력하지 않았다 — app.read 또는 "
              "app.shot으로 확인한 뒤 다음 동작을 정해라",
              {{"delivery", "not_sent"}});
}

std::string digest(std::string_view text) {
  static const std::array<unsigned char, 32> key = randomKey();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
            text.size(), out, &size)) {
    throw std::runtime_error("요청의 지문을 만들지 못했다");
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    hex += HEX[out[i] >> 4];
    hex += HEX[out[i] & 0x0f];
  }
  return hex;
}

std::string binding(const Json& request) {
  Json copy = request;
  if (copy.is_object()) {
    for (std::string_view key : UNBOUND) copy.erase(std::string(key));
  }
  return digest(encode(copy));
}

bool matches(const State& saved, const State& fresh) {
  if (saved.pid != fresh.pid) return false;
  if (saved.windows != fresh.windows) return false;
  if (saved.elements != fresh.elements) return false;
  if (saved.signature != fresh.signature) return false;
  if (saved.pixels.size() != fresh.pixels.size()) return false;
  for (size_t i = 0; i < saved.pixels.size(); ++i) {
    const std::vector<uint8_t>& a = saved.pixels[i];
    const std::vector<uint8_t>& b = fresh.pixels[i];
    if (a.size() != b.size() || a.empty()) return false;
    uint64_t difference = 0;
    for (size_t k = 0; k < a.size(); ++k) difference += uint64_t(std::abs(int(a[k]) - int(b[k])));
    if (difference > 2 * uint64_t(a.size())) return false;
  }
  return true;
}

std::string save(const Json& request) {
  State snap = snapshot(request);
  std::string bound = binding(request);
  const double at = now();
  auto& entries = state().entries;
  // The same request saved again leaves only its newer token valid.
  std::erase_if(entries, [&](const auto& kv) { return at - kv.second.at >= LIFETIME || kv.second.binding == bound; });
  if (entries.size() >= MAX_ENTRIES) {
    entries.erase(std::min_element(entries.begin(), entries.end(),
                                   [](const auto& a, const auto& b) { return a.second.at < b.second.at; }));
  }
  std::string token = newToken();
  entries[token] = Entry{.binding = std::move(bound), .state = std::move(snap), .at = at};
  return token;
}

void validate(const Json& request) {
  const std::optional<std::string> token = str(request, "prepared");
  if (!token) return;
  auto& entries = state().entries;
  bool holds = false;
  if (auto it = entries.find(*token); it != entries.end() && now() - it->second.at < LIFETIME &&
                                      binding(request) == it->second.binding) {
    try {
      holds = matches(it->second.state, snapshot(request));
    } catch (const platform::Cancelled&) {
      throw;
    } catch (...) {
      // Whatever stopped the snapshot, the request no longer holds; its own failure says less.
      holds = false;
    }
  }
  if (holds) return;
  entries.erase(*token);
  throw failure();
}

void discard(const Json& request) {
  if (auto token = str(request, "prepared")) state().entries.erase(*token);
}

}  // namespace tavrin::PreparedInput
