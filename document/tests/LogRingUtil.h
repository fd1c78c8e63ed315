// Reads back the diagnostic lines the document code wrote (tests only).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DebugLog.h"

// Starts the memory ring afresh.
inline void StartDocLogRing() {
  StopDebugLog();
  gLogSinkRequest = kLogMemoryRing;
  gLoggingFlags = 0;
  InitDebugLog("talvaneApp.log", "Talvane 6.8.2");
}

// The ring's text, oldest line first.
inline std::string DocLogRingText() {
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  DumpDebugLog(0, 2000, f);
  std::fclose(f);
  std::string text(buf, size);
  std::free(buf);
  return text;
}
