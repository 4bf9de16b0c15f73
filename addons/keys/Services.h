// Where the add-on's code reaches the platform: one instance of each service per process.
#pragma once

#include "Agent.h"
#include "HostProcess.h"
#include "Store.h"

namespace tavrin::keys {

Store& store();
Agent& agent();
HostProcess& hostProcess();

}  // namespace tavrin::keys
