// The fingerprint of a row selected through the accessibility interface, and the checks built on
// it: the click hands the row's ref and signature to the assistant, and a later key meant for that
// row is refused when the row is no longer selected, the same, visible or holding the focus.
#pragma once

#include <cstddef>
#include <string>

#include "main/Fail.h"
#include "main/Target.h"
#include "platform/Accessibility.h"
#include "platform/Json.h"

namespace tavrin::Selection {

// Elements a signature reads at most: the row, then depth first its first CHILDREN children and
// each of their first CHILDREN children.
inline constexpr std::size_t MAX_ELEMENTS = 24;
inline constexpr std::size_t CHILDREN = 8;
// How long and how often confirm() waits for a fresh selection to show, in seconds.
inline constexpr double CONFIRM_FOR = 0.3;
inline constexpr double CONFIRM_EVERY = 0.03;

// The decimal text of a 64-bit hash, seeded once per process run, of the role, identifier, title,
// description and value of the row's elements (one batched read each; a missing value hashes as
// the empty text). Two signatures are comparable only within one run.
std::string signature(const platform::ax::Element& element);

// Waits for a row just selected through the accessibility interface to report itself selected.
// Fails with failure() once the row is gone or its signature differs from `signature`, and
// "selection_unconfirmed" ({"uncertain": true}) when it is still not selected after CONFIRM_FOR.
// The guard's "aborted" and the lease's "sharing_stopped" pass through.
void confirm(const platform::ax::Element& element, const std::string& signature);

// "selection_changed": what every failed check gives.
Fail failure();

// Checks an expected selection {"ref", "signature"} against the target now: the ref names a live
// element of `window` that is selected, has that signature and shows in part; with `focused`, the
// keyboard focus lies on it or inside it. Fails with failure(); a failing Targets::app passes through.
void check(const Target& target, const platform::ax::Element& window, const platform::Json& selection, bool focused);

}  // namespace tavrin::Selection
