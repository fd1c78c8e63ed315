// The logging keyword file "logging" of the diagnostics folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "DebugLog.h"

namespace {

struct Keyword {
  const char* word;  // as it must stand at the start of a line, with case
  UInt32 bit;        // its LoggingFlags bit
};

const Keyword kKeywords[] = {
    {"MEMORY_LOGGING_ON", kLogMemoryRing},
    {"FILE_LOGGING_ON", kLogDebugFile},
    {"LOG_FINDING_A_DISK", kLogFindingADisk},
    {"LOG_FOLDER_SCAN", kLogFolderScan},
    {"LOG_FILES_DURING_FOLDER_SCAN", kLogFilesDuringScan},
    {"LOG_FOLDER_INCLUDE_EXCLUDE", kLogFolderIncludeExclude},
    {"LOG_FILE_COPYING_DETAILS", kLogFileCopyingDetails},
    {"LOG_FILE_AND_FOLDER_PERMISSIONS", kLogPermissions},
    {"LOG_FS_EVENTS", kLogFSEvents},
    {"EMPTY_DEBUG_FILE_EVERY_BACKUP", kLogEmptyDebugFileEveryRun},
};

// The whole file with a terminating NUL, or false when it is missing, empty,
// unreadable or shorter than its size.
bool ReadWholeFile(const char* path, std::vector<char>* text) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  if (ok) {
    text->assign(size_t(st.st_size) + 1, 0);
    ssize_t n = read(fd, text->data(), size_t(st.st_size));
    ok = n == st.st_size;
  }
  close(fd);
  return ok;
}

void ApplyKeyword(const char* line, size_t len, UInt32* sinks, UInt32* flags) {
  for (const Keyword& k : kKeywords) {
    if (std::strlen(k.word) != len || std::memcmp(k.word, line, len) != 0) continue;
    if (k.bit == kLogMemoryRing || k.bit == kLogDebugFile) *sinks |= k.bit;
    else *flags |= k.bit;
  }
}

}  // namespace

void ReadLoggingKeywords() {
  char folder[1024];
  if (!MakeDesktopDebugFilePath(folder, false)) return;
  std::string path = std::string(folder) + "/logging";
  std::vector<char> text;
  if (!ReadWholeFile(path.c_str(), &text)) return;  // the defaults stay
  UInt32 sinks = 0, flags = 0;
  size_t size = text.size() - 1;
  size_t pos = 0;
  while (pos <= size && text[pos] != 0) {
    size_t end = pos;
    while (end < size && text[end] != '\r' && text[end] != '\n' && text[end] != 0) ++end;
    const char* line = &text[pos];
    size_t len = end - pos;
    pos = end + 1;  // the terminator is consumed
    if (len == 0 || line[0] == '#') continue;
    size_t word = 0;
    while (word < len && line[word] != ' ') ++word;
    ApplyKeyword(line, word, &sinks, &flags);
  }
  gLogSinkRequest = sinks;
  gLoggingFlags.store(flags);
}
