// Starting the root helper through the privileged helper daemon: whether the
// daemon is used, its version check and install, and the "Launch" request.
#pragma once

#include <string>

#include "MacTypes.h"

// True when the system is 10.5 or later and the preferences' no-daemon
// switch is off.
bool UseHelperDaemon();
// 0 when the daemon has launched the root helper at `path` with the block
// file `blockFile` (may be empty: no "f" key).
OSStatus LaunchTLVHelper(const std::string& path, const std::string& blockFile);
