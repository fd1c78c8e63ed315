// The client of the privileged helper daemon (an outside program that a
// system service runs as root on demand): one request at a time over a
// Unix-domain socket, and the daemon's install through its install tool run
// with administrator rights.
//
// Wire form of one request (lengths big-endian): the client's 32-byte
// authorization external form; u32 n (1..1,048,576) and n bytes of an XML
// property list, the request dictionary; the daemon's answer in the same
// form (binary property lists refused); then, when the answer holds
// label + ".descriptors", one 1-byte 'D' message per descriptor carrying it
// as SCM_RIGHTS, each acknowledged with 'A'.
#pragma once

#include <string>
#include <vector>

#include "Authority.h"
#include "CFPropertyList.h"

inline constexpr UInt32 kMaxDaemonMessage = 1048576;
inline constexpr OSStatus kErrnoStatusBase = 100000;
inline constexpr OSStatus coreFoundationUnknownErr = -4960;
inline constexpr OSStatus kInstallToolNoAnswer = -1278;

// One command the daemon knows; a table ends with an entry whose name is null.
struct DaemonCommand {
  const char* commandName;       // the command
  const char* rightName;         // the right it needs, or null
  const char* rightDefaultRule;  // the right's default rule, or null
  const char* rightDescriptionKey;  // the right's description, or null
  const void* userData;          // free for the caller
};

// The daemon's label: the reverse-domain prefix (a setting) and ".talvanehelper".
std::string HelperDaemonLabel();
void SetHelperDaemonLabelPrefix(const std::string& prefix);
// The socket of a label: "/var/run/<label>.socket" under the machine root.
std::string DaemonSocketPath(const std::string& toolID);

// errno n (1..103) as a status: 100000 + n; anything else unchanged.
OSStatus StatusFromErrno(int err);
// The reverse: 0 -> 0, 100000 + n -> n, -108 -> ENOMEM, -3200..-3278 -> n - (-3200); else -1.
int ErrnoFromStatus(OSStatus status);
// Cancelled authorization (-60006) and ECANCELED as a status become userCanceledErr (-128).
OSStatus MapCancel(OSStatus status);

// The authorization external form this process sends (32 bytes).
void MakeAuthorizationExternalForm(UInt8 out[32]);

int BASWrite(int fd, const void* buffer, size_t length, size_t* written);
int ReadFully(int fd, void* buffer, size_t length, size_t* read);
OSStatus WritePropertyListMessage(CFDictionaryRef dictionary, int fd);
OSStatus ReadPropertyListMessage(int fd, CFDictionaryRef* outDictionary);
int ReceiveDescriptor(int socket, int* outFD);
OSStatus ReadResponseWithDescriptors(int socket, const std::string& toolID, CFDictionaryRef* outDictionary);
OSStatus FindDaemonCommand(CFDictionaryRef request, const DaemonCommand* commands, const std::string& toolID,
                           size_t* outIndex);
OSStatus SendDaemonRequest(Authority& auth, const DaemonCommand* commands, const std::string& toolID,
                           CFDictionaryRef request, CFDictionaryRef* outResponse);
OSStatus GetResponseError(CFDictionaryRef response, const std::string& toolID);

// The path of an auxiliary program of the application bundle (its
// "Contents/MacOS" folder); coreFoundationUnknownErr when missing.
OSStatus GetToolPath(const char* toolName, std::string* outPath);
// The launchd job text of an install (the "KeepAlive" form from 10.5 on).
std::string DaemonJobText(const std::string& toolID, bool leopardOrLater);
OSStatus RunPellamAsRoot(Authority& auth, const std::string& installerPath, const std::vector<std::string>& args);
OSStatus BASInstall(Authority& auth, const std::string& toolID, const std::string& installerPath,
                    const std::string& daemonPath);
OSStatus BASFixFailure(Authority& auth, const std::string& toolID, const char* installerName,
                       const char* daemonName, int failCode);
// 3: neither the daemon's program nor its job file; 2: one missing; 1: both
// there and the socket refuses; 0 otherwise.
int DiagnoseDaemonInstall(const std::string& toolID);
