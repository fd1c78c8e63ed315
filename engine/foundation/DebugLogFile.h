// The debug file sink of the diagnostic log (internal to the log).
#pragma once

#include "DebugLog.h"

// Formats and writes one line to the debug file inside its critical region
// (100 ms limit); the line is dropped when the region or the file is missing.
void WriteDebugFileLine(const char* tmpl, LogArg a1, LogArg a2, LogArg a3,
                        const DebugLogParams* params);
// Fixes the debug file's path from the diagnostics folder and `fileName`.
void SetDebugFilePath(const char* fileName);
// Waits for the writers, closes the file and deletes the region.
void CloseDebugLogFile();
