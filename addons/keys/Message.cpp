#include "Message.h"

#include <cstdio>

namespace tavrin::keys {

std::string statusMessage(std::string_view text, int32_t status) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, " (OSStatus %d)", static_cast<int>(status));
  std::string message;
  message.reserve(text.size() + sizeof suffix);
  message.append(text);
  message.append(suffix);
  if (message.size() > kMessageLimit) {
    size_t cut = kMessageLimit;
    // Back up while the first dropped byte continues a character begun before the cut.
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) --cut;
    message.resize(cut);
  }
  return message;
}

const char* statusCode(int32_t status) {
  switch (status) {
    case -34018:  // missing entitlement
    case -25291:  // keychain not available
      return "unsupported";
    case -25308:  // interaction not allowed
      return "locked";
    case -25300:  // item not found
      return "gone";
    case -25293:  // authentication failed
      return "denied";
    case -128:  // user cancelled
      return "canceled";
    default:
      return "failed";
  }
}

}  // namespace tavrin::keys
