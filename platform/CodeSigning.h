// The code signature of a running process, in the steps the system's check takes. Every step may
// fail on its own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/Json.h"

namespace platform {

// The running code of one process.
struct GuestCode {
  pid_t pid = 0;
};

// The code on disk behind a running process.
struct StaticCode {
  pid_t pid = 0;
};

// One certificate of a signing chain.
struct Certificate {
  pid_t pid = 0;
  size_t index = 0;  // 0 is the leaf, the signer's own
};

// The signing information of static code.
struct SigningInformation {
  bool dictionary = true;  // false: the system answered with something that is not a dictionary
  // The team identifier entry as the system gives it: any value, absent when there is none.
  std::optional<Json> teamIdentifier;
  // The certificates entry: absent when there is none or it is not a list.
  std::optional<std::vector<Certificate>> certificates;
};

class CodeSigning {
 public:
  virtual ~CodeSigning() = default;
  // The running code of the process `pid`; absent when the system finds none.
  virtual std::optional<GuestCode> guest(pid_t pid) = 0;
  // Whether the running code passes the validity check, without flags and without requirement.
  virtual bool checkValidity(const GuestCode& code) = 0;
  // The static code of running code; absent on failure.
  virtual std::optional<StaticCode> staticCode(const GuestCode& code) = 0;
  // The signing information of static code; absent on failure.
  virtual std::optional<SigningInformation> signingInformation(const StaticCode& code) = 0;
  // The subject summary of a certificate, the signer's name as the system shows it; absent when
  // there is none.
  virtual std::optional<std::string> subjectSummary(const Certificate& certificate) = 0;
};

}  // namespace platform
