/*
 * Walks the Process Manager's list to find one running application, by creator signature or by a
 * piece of its name. FindAppProcess and IsDockRunning both go through FindProcessByCreatorOrName,
 * which turns the name into a length-prefixed string and compares it with SearchPString.
 * SendQuitEventToCreator looks by signature alone.
 */
#include "AppProcess.h"

#include <unistd.h>

#include <cstring>

namespace {

constexpr UInt32 kApplicationType = 0x4150504C;  // 'APPL'

bool NameIs(const unsigned char* name, const char* text) {
  const std::size_t n = std::strlen(text);
  return name[0] == n && std::memcmp(name + 1, text, n) == 0;
}

// The installer's and the root helper's process names hold the edition's
// name too; neither is a running copy of the application.
bool IsNeverTheApplication(const ProcessSerialNumber& psn, const unsigned char* name) {
  pid_t pid = 0;
  if (GetProcessPID(&psn, &pid) == noErr && pid == getpid()) return true;
  return NameIs(name, "TalvaneHelper") || NameIs(name, "TalvaneInstaller");
}

}  // namespace

std::int16_t SearchPString(const unsigned char* pattern, const unsigned char* text) {
  const unsigned n = pattern[0];
  const unsigned m = text[0];
  if (n == 0 || n > m) return 0;
  // With "Dock" (4) in "MyDock" (6), i runs from 0 to 2 and the match at 2 returns 3, which leaves
  // 0 free to mean not found.
  for (unsigned i = 0; i + n <= m; ++i)
    if (std::memcmp(text + 1 + i, pattern + 1, n) == 0) return static_cast<std::int16_t>(i + 1);
  return 0;
}

void CopyCToPString255(const char* src, unsigned char* dst) {
  // The length has to fit in one byte, so longer text is cut; dst needs room for 256 bytes.
  const std::size_t n = std::min<std::size_t>(std::strlen(src), 255);
  std::memcpy(dst + 1, src, n);
  dst[0] = static_cast<unsigned char>(n);
}

void CopyCToPString31(const char* src, unsigned char* dst) {
  const std::size_t n = std::min<std::size_t>(std::strlen(src), 31);
  std::memcpy(dst + 1, src, n);
  dst[0] = static_cast<unsigned char>(n);
}

bool FindProcessByCreatorOrName(OSType creator, const char* name, ProcessSerialNumber* outPSN) {
  unsigned char pattern[256];
  CopyCToPString255(name, pattern);
  // kNoProcess makes GetNextProcess begin at the head of the list.
  ProcessSerialNumber psn{0, kNoProcess};
  while (GetNextProcess(&psn) == noErr) {
    unsigned char processName[256] = {0};
    ProcessInfoRec info{};
    info.processInfoLength = sizeof info;
    info.processName = processName;
    if (GetProcessInformation(&psn, &info) != noErr || info.processType != kApplicationType) continue;
    if (IsNeverTheApplication(psn, processName)) continue;
    if (info.processSignature == creator || SearchPString(pattern, processName) != 0) {
      if (outPSN) *outPSN = psn;
      return true;
    }
  }
  // A miss overwrites the caller's number too, so no stale process is left in it.
  if (outPSN) *outPSN = ProcessSerialNumber{0, 0};
  return false;
}

bool FindAppProcess(ProcessSerialNumber* outPSN, OSType creator) {
  return FindProcessByCreatorOrName(creator, creator == kTalvaneCreator ? "Talvane" : "Kestrane", outPSN);
}

void SendQuitEventToCreator(OSType creator) {
  ProcessSerialNumber psn;
  if (FindProcessBySignature(creator, &psn) == noErr) (void)QuitProcess(&psn);
}

bool IsDockRunning(ProcessSerialNumber* outPSN) { return FindProcessByCreatorOrName(kDockCreator, "Dock", outPSN); }
