// Test fixture: a fresh machine root in a temp folder, for any component's tests.
//
// Makes <root>, <root>/Volumes, <root>/.talvane_tmp (01777), <root>/System,
// <root>/Applications, <root>/Library and the login's home folder under the
// root, sets it as the machine root, and on destruction unmounts whatever it
// mounted, removes the tree (never following links) and restores the previous
// root. Not for concurrent use by two tests in one process.
#pragma once

#include <string>
#include <vector>

#include "Files.h"

// A folder of a sandbox as the scan's callers name it.
struct SandboxFolder {
  FSRef ref;               // the folder
  FSVolumeRefNum vRefNum;  // its volume
  UInt32 dirID;            // its directory ID
};

// Looks a folder up by host path; noErr or the File Manager's error.
[[nodiscard]] OSErr LookUpSandboxFolder(const std::string& hostPath, SandboxFolder* out);

class SandboxRoot {
 public:
  SandboxRoot();
  ~SandboxRoot();
  SandboxRoot(const SandboxRoot&) = delete;
  SandboxRoot& operator=(const SandboxRoot&) = delete;

  // The root's host path.
  const std::string& Root() const { return root_; }
  // The host path of a Mac path in this root ("/Library" -> "<root>/Library").
  std::string Path(const std::string& macPath) const;
  // The home folder's host path.
  std::string Home() const;

  // Adds <root>/Volumes/<name> as a plain folder; returns its host path.
  std::string AddFolderVolume(const std::string& name);
  // Adds <root>/Volumes/<name> as a real tmpfs mount of `megabytes` when the
  // process may mount; otherwise a plain folder. `mounted` tells which.
  std::string AddMountedVolume(const std::string& name, bool* mounted, int megabytes = 64,
                               bool readOnly = false);

 private:
  std::string root_;                 // host path of the sandbox root
  std::string previousRoot_;         // the machine root before this fixture
  std::vector<std::string> mounts_;  // mount points to unmount, innermost last
};
