// Fixture: an application bundle in a sandbox root with the set-user-ID root
// helper inside it and the application's side (talvane_rootlink_client) as its
// program, run as an unprivileged user through setpriv. Needs root: the
// tests skip themselves otherwise.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "SandboxRoot.h"

inline constexpr uid_t kTestUser = 65534;       // the user who runs the application
inline constexpr uid_t kOtherTestUser = 65533;  // a second user of the machine

class HelperSandbox {
 public:
  HelperSandbox();
  ~HelperSandbox();

  // Whether the fixture could be made (root only).
  static bool CanRun(std::string* why);

  const SandboxRoot& Sandbox() const { return sandbox_; }
  std::string Bundle() const { return sandbox_.Path("/Applications/Talvane.app"); }
  std::string SharedSupport() const { return Bundle() + "/Contents/SharedSupport"; }
  std::string HelperProgram() const {
    return SharedSupport() + "/TalvaneHelper.app/Contents/MacOS/TalvaneHelper";
  }
  std::string TempFolder() const { return sandbox_.Path("/.talvane_tmp"); }

  // Runs the application's side as `uid` with `steps`; its output lines.
  std::vector<std::string> RunClient(uid_t uid, const std::vector<std::string>& steps) const;
  // The live helper processes of this sandbox (pids).
  std::vector<pid_t> HelperPids() const;
  // Waits up to `seconds` for no helper to be left; true when none is.
  bool WaitForNoHelper(double seconds) const;
  // The names in the temp folder that look like block files (all digits).
  std::vector<std::string> BlockFiles() const;
  // Ends every helper of this sandbox.
  void KillHelpers() const;

 private:
  SandboxRoot sandbox_;
};

// The line of `lines` that begins with `step` + " " ("" when none).
std::string StepLine(const std::vector<std::string>& lines, const std::string& step);
