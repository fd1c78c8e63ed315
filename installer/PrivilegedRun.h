// Starting the install tool as root through the authority, never waiting for
// it: the tool reports through its done file.
#pragma once

#include <cstdint>

// 0 the tool was started, 1 no file at toolPath, 2 the administrator right
// was not granted, 3 the tool could not be started.
std::int32_t RunInstallHelper(const char* appName, const char* word, const char* toolPath, const char* second,
                              const char* options);
// RunInstallHelper with "uninstall" and the home as the second argument.
std::int32_t RunHelperToUninstall(const char* appName, const char* home, const char* toolPath, const char* source,
                                  const char* options);
// Whether the administrator right is held (the user may be asked).
bool AuthenticateAdmin();
// Gives the right up.
void ResetAuthorization();
