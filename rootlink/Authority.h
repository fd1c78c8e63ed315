// The authority that grants administrator rights and runs a tool as root:
// what Authorization Services do on the Mac. Every request uses the one
// right "system.privilege.admin".
//
// The product's authority is pkexec: a process that already runs as root
// runs the tool itself; otherwise the tool runs through "pkexec", which asks
// the user. Tests install an authority of their own.
//
// A tool is run as root only when it is trusted: a regular file owned by root
// and writable by nobody else, in folders that are owned by root and writable
// by nobody else, up to the application bundle that holds it. A tool a user
// could have replaced is never started with rights.
#pragma once

#include <string>
#include <vector>

#include "MacTypes.h"

inline constexpr OSStatus errAuthorizationSuccess = 0;
inline constexpr OSStatus errAuthorizationDenied = -60005;
inline constexpr OSStatus errAuthorizationCanceled = -60006;
inline constexpr OSStatus errAuthorizationToolExecuteFailure = -60031;
inline constexpr const char* kAdminRightName = "system.privilege.admin";

class Authority {
 public:
  virtual ~Authority() = default;
  // Obtains the administrator right; with `interactionAllowed` the user may
  // be asked. errAuthorizationSuccess, errAuthorizationDenied or
  // errAuthorizationCanceled.
  virtual OSStatus CopyRights(bool interactionAllowed) = 0;
  // Runs `tool` as root with `args` (not waited for). With `stdoutFD`, the
  // read end of a pipe from the tool's standard output.
  virtual OSStatus ExecuteWithPrivileges(const std::string& tool, const std::vector<std::string>& args,
                                         int* stdoutFD) = 0;
};

// Starts `program` with `argv` (a fixed PATH, nothing else of this process's
// environment) without waiting; with `stdoutFD` its standard output is the
// write end of a pipe whose read end is returned. False when it can't start.
bool SpawnTool(const std::string& program, const std::vector<std::string>& argv, int* stdoutFD);

// The authority in force (the pkexec one unless a test installed another).
Authority& GetAuthority();
// Installs `authority` (not owned); null restores the product's.
void SetAuthority(Authority* authority);

// Whether `tool` may be run as root (see above); `why` gets the reason when not.
bool IsTrustedRootTool(const std::string& tool, std::string* why);
// The argument that hands a tool this process's machine root ("" when the
// root is "/").
std::string MachineRootArgument();
