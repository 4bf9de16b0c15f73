// The keychain as the add-on sees it: generic-password items of the data-protection keychain.
// Every call answers with the platform's status code, 0 for success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Secret.h"

namespace tavrin::keys {

namespace status {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kUserCanceled = -128;
inline constexpr int32_t kParam = -50;
inline constexpr int32_t kAllocate = -108;
inline constexpr int32_t kAuthFailed = -25293;
inline constexpr int32_t kNotAvailable = -25291;
inline constexpr int32_t kItemNotFound = -25300;
inline constexpr int32_t kInteractionNotAllowed = -25308;
inline constexpr int32_t kMissingEntitlement = -34018;
inline constexpr int32_t kInternalComponent = -2070;
inline constexpr int32_t kDecode = -26275;
}  // namespace status

// Which items a call is about. No group means every group the process may use; on an add, the
// default group.
struct Query {
  std::string service;
  std::string account;
  std::optional<std::string> group;
};

// Who may read an item's value.
struct AccessControl {
  bool whenUnlockedThisDeviceOnly = false;
  bool userPresence = false;
};

struct Item {
  Query query;
  AccessControl access;
  SecretBytes value;
  std::string label;
};

// How a read may reach the user: the reason shown in a presence prompt, or no prompt at all.
struct AuthContext {
  std::string reason;
  bool interactionAllowed = true;
};

class Store {
 public:
  virtual ~Store() = default;

  // Makes the access control "when unlocked, this device only, user presence": 0 and `out`, or a
  // status.
  virtual int32_t makeAccessControl(AccessControl& out) = 0;

  // Puts `item` in place of every item matching its query in one step: 0, or a status and every
  // old item still in place.
  virtual int32_t replace(const Item& item) = 0;

  // Copies the value of the first matching item, proving presence through `auth` when the item
  // asks for it (blocks meanwhile): 0 and `out`; -25300 none matches; -25308 locked or a prompt
  // not allowed; -128 the user cancelled; -25293 the check failed; other statuses.
  virtual int32_t copyValue(const Query& query, const AuthContext& auth, SecretBytes& out) = 0;

  // Looks for a matching item reading attributes only: 0 found; -25308 found but only the user
  // could unlock it; -25300 none matches; other statuses.
  virtual int32_t findAttributes(const Query& query, const AuthContext& auth) = 0;

  // Deletes every matching item: 0; -25300 none matched; other statuses.
  virtual int32_t remove(const Query& query) = 0;
};

}  // namespace tavrin::keys
