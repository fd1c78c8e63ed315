// The machine root: the host folder that stands for the Mac's "/".
//
// Every Mac path of the system ("/.talvane_tmp", "/Applications", the home
// folder, "/Volumes/<name>") lives under it. It is "/" unless the process's own
// configuration names another folder:
//   1. the command-line option "--machine-root=<folder>" (or "--machine-root
//      <folder>"), and
//   2. else the file "talvane-root.conf" next to the program, whose first
//      line names the folder.
// The startup volume's name is, in this order: the setting made by the option
// "--startup-volume-name=<name>" or a line "startup-volume-name=<name>" of
// that file; the label of the file system whose root is the machine root;
// "System".
// A set-user-ID (or set-group-ID) process never takes the root from its caller:
// it ignores the command-line option and the environment, and reads the file
// only when it is owned by root and writable by nobody else.
//
// Set the root once, before any thread starts using the File Manager; tests set
// it per test through SandboxRoot. Reads are safe from any thread.
//
// A test program (one whose main calls MarkTestProgram first, as the test
// main in platform/files/testmain does) never has the real "/" as its root:
// until a test sets one, and whenever one would set the real root, the root
// is a folder below /dev/null that nothing can reach, so the File Manager
// finds no volume and MachinePath names nothing that exists.
#pragma once

#include <string>

#include "MacTypes.h"

// Marks the process as a test program (see above); a root that is the real
// "/" becomes the unreachable one at once. Call it first thing in main, before
// any thread starts; there is no way back.
void MarkTestProgram();

// Makes `hostFolder` (an absolute host path, no trailing '/') the machine root
// and forgets what the layer knew about volumes of the previous root.
void SetMachineRoot(const std::string& hostFolder);

// The machine root, "/" by default (see above for a test program); never ends
// in '/' except when it is "/".
const std::string& GetMachineRoot();

// The host path of a Mac path: MachinePath("/.talvane_tmp") is
// "<root>/.talvane_tmp". A path that is not absolute is returned unchanged.
std::string MachinePath(const char* macPath);

// The Mac path of a host path under the machine root ("/" for the root itself),
// or an empty string for a path outside it.
std::string MacPathFromHostPath(const std::string& hostPath);

// The startup volume's name setting (see above); an empty or unusable name
// (longer than 255 bytes, control characters) clears it. Forgets what the
// layer knew about volumes, like SetMachineRoot.
void SetStartupVolumeName(const std::string& name);
const std::string& GetStartupVolumeNameSetting();

// The label of the file system on the device or image file at
// `devicePath`, or empty when it has none or cannot be read.
std::string FileSystemLabel(const char* devicePath);

// Applies the configuration rule above. argv may be null (only the file is
// read). Returns paramErr for a named folder that is not an absolute path to an
// existing folder or an unusable volume name, permErr for a configuration file a set-user-ID process must
// not trust; the root stays "/" in both cases.
[[nodiscard]] OSErr ConfigureMachineRoot(int argc, const char* const* argv);
