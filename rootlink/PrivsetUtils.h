// The root helper's owner and set-user-ID mode, repaired through privset
// with administrator rights; the paths of the tools in the application
// bundle's SharedSupport folder; the application's administrator
// authorization.
#pragma once

#include <string>

// The application bundle of this program (".../<X>.app" for a program
// "<X>.app/Contents/MacOS/<name>"); "" when it lies in none.
std::string GetMainBundlePath();
// The path of `name` in the bundle's SharedSupport folder; "" when missing.
std::string GetSharedSupportToolPath(const char* name);
// The paths of "TalvaneHelper.app" and privset in SharedSupport ("" when missing).
void GetRootHelperAndPrivsetPaths(std::string* helperPath, std::string* privsetPath);

// Results of VerifyRootHelperPerms.
enum : int {
  kHelperPermsOK = 0,          // owned by 0 with the set-user-ID bit, or a check is running
  kHelperPermsDeclined = 1,    // the user declined, or authentication failed
  kHelperPermsNotFound = 2,    // no root helper, or its program can't be examined
  kHelperPermsNotSetUID = 3,   // privset could not run, or the bit is still off
  kHelperPermsNotRoot = 4,     // after the last try the owner is still not 0
};
// Checks the root helper's program and repairs it with privset when needed;
// with `askFirst` the user is asked first (DLOG 210; item 1 declines).
int VerifyRootHelperPerms(bool askFirst);

// The administrator authorization of the process.
void InitAuthorization();
bool AuthenticateUser(bool verifyHelper);
// Whether the administrator right is not known to be held.
bool AuthorizationIsLocked();
// Runs Orlick with administrator rights; false only when the user was not authenticated.
bool UninstallTorvik();
// Forgets the authorization state (tests).
void ResetAuthorizationForTesting();
