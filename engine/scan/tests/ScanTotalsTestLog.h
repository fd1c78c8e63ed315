// Reads back what the scan wrote to the diagnostic ring (tests only).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DebugLog.h"

namespace pairing_test {

// Starts the ring afresh (the caller holds a SandboxRoot).
inline void StartLogRing() {
  StopDebugLog();
  gLogSinkRequest = kLogMemoryRing;
  gLoggingFlags = 0;
  InitDebugLog("talvaneApp.log", "Talvane 6.8.2");
}

// The lines of the ring, oldest first, without the dump's banners.
inline std::vector<std::string> LogRingLines() {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  DumpDebugLog(0, 2000, f);
  std::fclose(f);
  std::string text(buf, size);
  std::free(buf);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t cr; (cr = text.find('\r', start)) != std::string::npos; start = cr + 1)
    lines.push_back(text.substr(start, cr - start));
  if (lines.size() >= 2) lines = std::vector<std::string>(lines.begin() + 2, lines.end() - 1);
  return lines;
}

inline int CountLines(const std::vector<std::string>& lines, const std::string& line) {
  int n = 0;
  for (const std::string& l : lines) n += (l == line);
  return n;
}

}  // namespace pairing_test
