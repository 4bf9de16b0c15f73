// Facts of the host process the add-on runs in: its entitlements and the system's random source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::keys {

// One entitlement value as the process carries it.
struct Entitlement {
  enum class Kind { absent, string, array, other };
  Kind kind = Kind::absent;
  std::string text;                                 // kind string
  std::vector<std::optional<std::string>> members;  // kind array; nullopt for a non-string member
};

class HostProcess {
 public:
  virtual ~HostProcess() = default;

  // The entitlement `name` of this process; kind absent when it has none or cannot be asked.
  virtual Entitlement entitlement(std::string_view name) = 0;

  // Fills `size` bytes at `out` from the system's secure random source; false when it could not.
  virtual bool randomBytes(uint8_t* out, size_t size) = 0;
};

inline constexpr std::string_view kAppIdentifierEntitlement = "com.apple.application-identifier";
inline constexpr std::string_view kAccessGroupsEntitlement = "keychain-access-groups";

}  // namespace tavrin::keys
