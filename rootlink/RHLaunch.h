// Starting the root helper through the privileged helper daemon: whether the
// daemon is used, its version check and install, and the "Launch" request
// with the helper's path, the block file and a peer proof.
//
// The peer proof ("c", a seed; "d", a keyed hash of the path under it; both
// in base 52, least significant letter first) is kept in the wire form for
// the daemon's sake; its key is a setting. A daemon must not rely on it
// alone: it is only as secret as this program.
#pragma once

#include <string>

#include "BetterAuthorizationSampleLib.h"

// The application's command table: "GetVersion" and "Launch", no rights.
extern const DaemonCommand kHelperDaemonCommands[];

// True when the system is 10.5 or later and the preferences' no-daemon
// switch is off.
bool UseHelperDaemon();
// 0 when the daemon has launched the root helper at `path` with the block
// file `blockFile` (may be empty: no "f" key).
OSStatus LaunchTLVHelper(const std::string& path, const std::string& blockFile);
// 0 when the daemon answers "GetVersion" with the application's identity.
OSStatus GetRHLaunchToolVersion();
// Installs or repairs the daemon with its install tool; 0 on success.
OSStatus InstallTLVHelper();

// The peer proof.
void SetPeerProofKey(UInt32 key);
UInt32 NewPeerProofSeed();
UInt32 PeerProofHash(const std::string& path, UInt32 seed);
std::string EncodeBase52(UInt32 value);
bool DecodeBase52(const std::string& text, UInt32* value);
bool VerifyPeerProof(const std::string& path, const std::string& seedText, const std::string& hashText);
