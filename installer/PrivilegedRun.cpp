/*
 * Starts the install tool as root and reports how far the start got. The steps run in a fixed
 * order: the tool must exist, the administrator right must be granted, and then the argument list
 * is built and handed to the authority. Install and uninstall share this path.
 */
#include "PrivilegedRun.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "Authority.h"
#include "MessageLog.h"

namespace {

bool gAdminRightHeld = false;

}  // namespace

bool AuthenticateAdmin() {
  if (GetAuthority().CopyRights(true) == errAuthorizationSuccess) {
    gAdminRightHeld = true;
    return true;
  }
  return false;
}

void ResetAuthorization() { gAdminRightHeld = false; }

std::int32_t RunInstallHelper(const char* appName, const char* word, const char* toolPath, const char* second,
                              const char* options) {
  struct stat st;
  // Checked before authentication, so a missing tool doesn't cost the user a prompt.
  if (toolPath == nullptr || stat(toolPath, &st) != 0) return 1;
  if (!AuthenticateAdmin()) {
    AddToMessageLog("RunInstallHelper: User cancelled authentication, can't run helper.");
    return 2;
  }
  // Null strings become empty arguments, which keeps the later ones in their positions.
  std::vector<std::string> args{word ? word : "", second ? second : ""};
  if (word != nullptr && std::strcmp(word, "uninstall") == 0 && appName != nullptr && std::strlen(appName) < 255)
    args.emplace_back(appName);
  else
    args.emplace_back("/Applications");
  // Options of 32 characters or more are left out and the tool still starts.
  if (options != nullptr && std::strlen(options) < 32) args.emplace_back(options);
  // The tool works under this process's machine root.
  const std::string rootArgument = MachineRootArgument();
  // Goes in front, so the word then becomes the second argument.
  if (!rootArgument.empty()) args.insert(args.begin(), rootArgument);
  const OSStatus status = GetAuthority().ExecuteWithPrivileges(toolPath, args, nullptr);
  if (status != errAuthorizationSuccess) {
    LogLine("RunInstallHelper: AuthorizationExecuteWithPrivileges returned err = %d, can't run helper.",
            static_cast<int>(status));
    return 3;
  }
  return 0;
}

std::int32_t RunHelperToUninstall(const char* appName, const char* home, const char* toolPath, const char*,
                                  const char* options) {
  return RunInstallHelper(appName, "uninstall", toolPath, home, options);
}
