// The version file's writer.
#include "Kelvik.h"

#include <fcntl.h>

#include <cstring>

#include "Files.h"
#include "Folders.h"
#include "Gestalt.h"
#include "SysCalls.h"

std::string KelvikVersionText() {
  SInt32 major = 0, minor = 0, bugFix = 0;
  if (Gestalt(gestaltSystemVersionMajor, &major) != noErr || Gestalt(gestaltSystemVersionMinor, &minor) != noErr ||
      Gestalt(gestaltSystemVersionBugFix, &bugFix) != noErr)
    return "";
  return "Version " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(bugFix) +
         " (Build 10K549)";
}

int WriteSystemVersionFile(const std::string& versionText) {
  // The text as the C string of a 64-byte buffer: empty when it does not fit.
  char text[64] = {};
  if (versionText.size() < sizeof text) std::memcpy(text, versionText.data(), versionText.size());
  const size_t length = std::strlen(text);

  FSRef documents;
  if (FSFindFolder(kUserDomain, kDocumentsFolderType, false, &documents) != noErr) return kKelvikNoDocuments;
  UInt8 folder[1024];
  if (FSRefMakePath(&documents, folder, sizeof folder) != noErr) return kKelvikNoDocuments;
  const std::string path = std::string(reinterpret_cast<const char*>(folder)) + "/" + kSystemVersionFileName;

  // Made or emptied as fopen "w" would, never through a link planted in its place.
  const int fd = gSysCalls.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return kKelvikCantOpen;
  size_t written = 0;
  while (written < length) {
    const ssize_t n = gSysCalls.write(fd, text + written, length - written);
    if (n <= 0) break;
    written += size_t(n);
  }
  const bool closed = gSysCalls.close(fd) == 0;
  return written == length && closed ? kKelvikWritten : kKelvikShortWrite;
}
