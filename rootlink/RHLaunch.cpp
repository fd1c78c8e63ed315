/*
 * Asks the privileged daemon to start the root helper, installing the daemon first when its
 * version answer is missing or different. LaunchTLVHelper drives the sequence: version check,
 * install and second check if needed, then a "Launch" request whose path is accompanied by a seed
 * and a keyed hash made under that seed. Requests and answers are Core Foundation dictionaries,
 * and an answer has to pass two tests, the sending status and then the error held in the response.
 * The hash key is the one piece of state that can be changed here.
 */
#include "RHLaunch.h"

#include <sys/random.h>

#include <cstring>

#include "AppHooks.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "Gestalt.h"
#include "KPPrefsCore.h"

// The table is handed over without a count, so the row of nulls marks its end and must stay last.
const DaemonCommand kHelperDaemonCommands[] = {
    {"GetVersion", nullptr, nullptr, nullptr, nullptr},
    {"Launch", nullptr, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

namespace {

UInt32 gPeerProofKey = 0x5A17C0DEu;  // the proof's key (a setting shared with the daemon)
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

CFStringRef LaunchKeyString(const std::string& s) {
  return CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8);
}

// The dictionary's callbacks retain key and value, which is why both strings can be released at
// once.
void SetString(CFMutableDictionaryRef dict, const std::string& key, const std::string& value) {
  CFStringRef k = LaunchKeyString(key), v = LaunchKeyString(value);
  CFDictionarySetValue(dict, k, v);
  CFRelease(k);
  CFRelease(v);
}

// The result is borrowed from the dictionary: don't release it, and finish with it before the
// dictionary is released. NULL means the key is absent.
CFTypeRef Value(CFDictionaryRef dict, const char* key) {
  CFStringRef k = LaunchKeyString(key);
  CFTypeRef v = nullptr;
  const void* found = nullptr;
  if (CFDictionaryGetValueIfPresent(dict, k, &found)) v = found;
  CFRelease(k);
  return v;
}

// The caller releases the request. The command's key is built from the daemon's label, not a fixed
// name.
CFMutableDictionaryRef NewRequest(const char* command) {
  CFMutableDictionaryRef request =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (request != nullptr) SetString(request, HelperDaemonLabel() + ".command", command);
  return request;
}

}  // namespace

// A failed Gestalt call or missing preferences count as "no daemon". System 10.5 reports 0x1050,
// the first value above the limit.
bool UseHelperDaemon() {
  SInt32 version = 0;
  if (Gestalt(gestaltSystemVersion, &version) != noErr || version <= 0x104F) return false;
  const PrefsRecord* prefs = GetPrefsRecord();
  return prefs != nullptr && prefs->pNoHelperDaemon == 0;
}

void SetPeerProofKey(UInt32 key) { gPeerProofKey = key; }

UInt32 NewPeerProofSeed() {
  UInt32 random = 0;
  if (getrandom(&random, sizeof random, 0) != sizeof random) random = 0x9E3779B9u;
  UInt32 now = 0;
  GetDateTime(&now);
  // Unsigned multiplication wraps and spreads neighbouring clock values apart. Zero is replaced by
  // 1 because VerifyPeerProof refuses a zero seed.
  UInt32 seed = (now * 2654435761u) ^ random;
  return seed != 0 ? seed : 1;
}

// An FNV-1a loop whose start value is mixed with key and seed. The bytes are taken as unsigned, so
// a UTF-8 byte such as 0xC3 enters as 195 and not as a negative number. The closing shifts fold
// high bits into low ones, and a zero result becomes 1.
UInt32 PeerProofHash(const std::string& path, UInt32 seed) {
  UInt32 h = 2166136261u ^ gPeerProofKey ^ seed;
  for (unsigned char c : path) {
    h ^= c;
    h *= 16777619u;
  }
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h != 0 ? h : 1;
}

std::string EncodeBase52(UInt32 value) {
  std::string text;
  // The loop runs at least once, so 0 gives "a". For 52 the remainder 0 gives 'a', then 1 gives
  // 'b': "ab".
  do {
    text += kLetters[value % 52];
    value /= 52;
  } while (value != 0);
  return text;
}

bool DecodeBase52(const std::string& text, UInt32* value) {
  // Six letters are enough for 32 bits, since 52^6 is about 19.8 billion. They can also exceed 32
  // bits, hence the range test after the loop.
  if (text.empty() || text.size() > 6) return false;
  UInt64 v = 0, scale = 1;
  for (char c : text) {
    const char* at = std::strchr(kLetters, c);
    // strchr also finds the terminating zero of kLetters, so a zero byte inside the text has to be
    // refused separately.
    if (c == 0 || at == nullptr) return false;
    v += UInt64(at - kLetters) * scale;
    scale *= 52;
  }
  if (v > 0xFFFFFFFFu) return false;
  *value = UInt32(v);
  return true;
}

bool VerifyPeerProof(const std::string& path, const std::string& seedText, const std::string& hashText) {
  UInt32 seed = 0, hash = 0;
  return DecodeBase52(seedText, &seed) && DecodeBase52(hashText, &hash) && seed != 0 &&
         PeerProofHash(path, seed) == hash;
}

OSStatus GetRHLaunchToolVersion() {
  CFMutableDictionaryRef request = NewRequest("GetVersion");
  if (request == nullptr) return -3;
  CFDictionaryRef response = nullptr;
  const std::string label = HelperDaemonLabel();
  OSStatus status = SendDaemonRequest(GetAuthority(), kHelperDaemonCommands, label, request, &response);
  CFRelease(request);
  if (status != 0) return status;
  status = GetResponseError(response, label);
  if (status == 0) {
    CFTypeRef version = Value(response, "Version");
    char text[64] = {};
    // The type is tested before the cast, as the response could hold any Core Foundation object
    // under this key.
    if (version == nullptr || CFGetTypeID(version) != CFStringGetTypeID()) {
      LogMessage(kLogClassError, "RHLaunch:GetRHLaunchToolVersion: ERROR - No helper tool version available!");
      status = coreFoundationUnknownErr;
    } else if (!CFStringGetCString(static_cast<CFStringRef>(version), text, 32, kCFStringEncodingUTF8)) {
      LogMessage(kLogClassError, "RHLaunch:GetRHLaunchToolVersion: ERROR - Couldn't get helper tool version string!");
      status = coreFoundationUnknownErr;
    } else if (std::strcmp(text, kTalvaneIdentity) != 0) {
      LogCStrings(text, kTalvaneIdentity, nullptr);
      LogMessage(kLogClassError, "RHLaunch:GetRHLaunchToolVersion: version no = '^v1', should be '^v2'.");
      // A version mismatch is returned as an error, so LaunchTLVHelper installs over a differing
      // daemon just as it does for an absent one.
      status = -1;
    }
  }
  CFRelease(response);
  return status;
}

OSStatus InstallTLVHelper() {
  const OSStatus status = BASFixFailure(GetAuthority(), HelperDaemonLabel(), "Pellam", "Torvik", 3);
  if (status != 0) {
    LogMessage(kLogClassError, "RHLaunch:LaunchTLVHelper: 'BASFixFailure' returned ^1, can't install.", status);
    Str255 text;
    const int n = std::snprintf(reinterpret_cast<char*>(text) + 1, 254, "%d", int(status));
    // A Pascal string: the digits start at byte 1 and byte 0 holds their count, so -3 gives a
    // count of 2.
    text[0] = UInt8(n);
    GetAppHooks().paramText(text, nullptr, nullptr, nullptr);
    (void)GetAppHooks().errorDlog(902, 1);
  }
  return status;
}

OSStatus LaunchTLVHelper(const std::string& path, const std::string& blockFile) {
  OSStatus status = GetRHLaunchToolVersion();
  if (status != 0) {
    LogMessage(0, "RHLaunch:LaunchTLVHelper: helper tool isn't installed, let's install it now.");
    status = InstallTLVHelper();
    if (status != 0) {
      LogMessage(kLogClassError,
                 "RHLaunch:LaunchTLVHelper: ERROR ^1 returned trying to install helper tool, can't launch TalvaneHelper.",
                 status);
      return status;
    }
    status = GetRHLaunchToolVersion();
    if (status != 0) {
      LogMessage(kLogClassError,
                 "RHLaunch:LaunchTLVHelper: ERROR ^1 returned from 'GetRHLaunchToolVersion', can't launch TalvaneHelper.",
                 status);
      return status;
    }
  }
  const UInt32 seed = NewPeerProofSeed();
  CFMutableDictionaryRef request = NewRequest("Launch");
  if (request == nullptr) return -3;
  SetString(request, "Path", path);
  // Hash and seed must come from the same seed value, or VerifyPeerProof cannot reproduce the
  // hash.
  SetString(request, "d", EncodeBase52(PeerProofHash(path, seed)));
  SetString(request, "c", EncodeBase52(seed));
  if (!blockFile.empty()) SetString(request, "f", blockFile);
  CFDictionaryRef response = nullptr;
  const std::string label = HelperDaemonLabel();
  status = SendDaemonRequest(GetAuthority(), kHelperDaemonCommands, label, request, &response);
  CFRelease(request);
  if (status != 0) {
    LogMessage(kLogClassError, "RHLaunch:LaunchTLVHelper: ERROR from attempt to execute launch helper tool = ^1.",
               status);
    return status;
  }
  // A zero sending status means only that an answer came back; the daemon's own failure is inside
  // it.
  status = GetResponseError(response, label);
  if (status == 0) {
    const void* result = nullptr;
    CFStringRef key = LaunchKeyString("result");
    const bool present = CFDictionaryGetValueIfPresent(response, key, &result);
    CFRelease(key);
    char text[64] = {};
    if (!present) {
      LogMessage(kLogClassError, "RHLaunch:LaunchTLVHelper: response from launch helper tool is missing!");
      status = -1;
    } else if (result == nullptr || CFGetTypeID(result) != CFStringGetTypeID()) {
      LogMessage(kLogClassError, "RHLaunch:LaunchTLVHelper: response from 'CFDictionaryGetValueIfPresent' is NULL!");
      status = -1;
    } else if (!CFStringGetCString(static_cast<CFStringRef>(result), text, sizeof text, kCFStringEncodingUTF8) ||
               std::strcmp(text, "Launch OK.") != 0) {
      status = -1;
    } else {
      LogCStrings(label.c_str(), nullptr, nullptr);
      LogMessage(0, "RHLaunch:LaunchTLVHelper: launch of '^v1' succeeded.");
    }
  }
  CFRelease(response);
  return status;
}
