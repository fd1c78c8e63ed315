// Seams of the command runner for its own tests. Internal to platform/system.
#pragma once

#include <optional>

namespace command_detail {

// Makes the runner treat this process as set-user-ID (true) or not (false)
// instead of asking the kernel; nullopt restores the real answer.
void OverridePrivilegedCaller(std::optional<bool> privileged);

// Whether the runner currently treats this process as set-user-ID.
bool IsPrivilegedCaller();

}  // namespace command_detail
