// The diagnostic log: one call, LogMessage, used by every subsystem of both
// processes, with two sinks: a lock-free memory ring of the last 1,024
// entries, dumped on demand, and a debug file that receives one formatted
// line per message as it happens.
//
// Start-up order: ReadLoggingKeywords, then InitDebugLog; everything logged
// before InitDebugLog is dropped. LogMessage and the text calls may run on any
// thread at once; the settings calls (SetLoggingFlags, EmptyDebugFile,
// StopDebugLog, SetDebugBaseFolder) belong to the main thread and wait for
// file writers before closing anything.
#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "MacTypes.h"

// LoggingFlags bits.
enum : UInt32 {
  kLogMemoryRing = 0x1,            // sink: the memory ring
  kLogDebugFile = 0x2,             // sink: the debug file
  kLogFindingADisk = 0x10,         // volume lookup, waiting and mounting
  kLogFolderScan = 0x20,           // the folder walk and alias resolution
  kLogFilesDuringScan = 0x40,      // each file met by the scan, the edit-conflict check
  kLogFolderIncludeExclude = 0x80, // inclusion and exclusion decisions
  kLogFileCopyingDetails = 0x100,  // each step of the copy, verify and archive engine
  kLogPermissions = 0x200,         // owners, groups, modes and ACLs
  kLogFSEvents = 0x400,            // the change-history fast scan
  kLogEmptyDebugFileEveryRun = 0x800,  // the Start path empties the debug file before a run
  kLogPreviewMarks = 0x40000000,   // the files-to-copy preview marks some rows
};

// Class words callers pass with their lines; 0..7 are the ring's own kinds.
enum : UInt32 {
  kLogClassError = 0x100,
  kLogClassProgress = 0x80000000,
};

// One value of a message: any integer, enum or pointer, kept pointer-sized so
// that ^a, ^b, ^c, ^s and ^m can print C strings and bytes at addresses.
// Integers print as their own value; ^x, ^o and ^u take a value that fits in
// 32 bits (signed or not) as its 32-bit pattern, so -1 prints as 0xFFFFFFFF.
struct LogArg {
  intptr_t value;  // the integer, or the address
  constexpr LogArg() : value(0) {}
  template <std::integral T>
  constexpr LogArg(T v) : value(static_cast<intptr_t>(v)) {}
  template <typename E>
    requires std::is_enum_v<E>
  constexpr LogArg(E v) : value(static_cast<intptr_t>(v)) {}
  LogArg(const void* p) : value(reinterpret_cast<intptr_t>(p)) {}
  constexpr LogArg(std::nullptr_t) : value(0) {}
};

// Entry kinds below 8; any larger kind is a message and its class word.
enum : UInt32 {
  kDebugEntryEmpty = 0,        // a slot never written
  kDebugEntryPStr1 = 1,        // first piece of the Str255 text of ^v1 (2, 3 for ^v2, ^v3)
  kDebugEntryContinued = 4,    // a further piece of the text begun just before
  kDebugEntryUni1 = 5,         // first piece of the Unicode text of ^v1 (6, 7 for ^v2, ^v3)
};

// One ring slot. A message keeps its template pointer and three values in
// words[0..3]; a text piece keeps 16 bytes in words[0..1]. Fields are atomic
// so that tasks may reuse slots concurrently; each store is a plain store.
struct DebugLogEntry {
  std::atomic<UInt32> kind;          // see the kinds above
  std::atomic<uintptr_t> words[4];   // template, a1, a2, a3; or 16 bytes of text
};

inline constexpr SInt32 kDebugRingSize = 1024;
inline constexpr SInt32 kDebugRingMask = 1023;

struct DebugLogRing {
  SInt32 nextIndex;                         // next slot before masking; atomic add and AND only
  std::atomic<SInt32> count;                // entries written so far, at most 1,024; may lag
  SInt32 mask;                              // always 1023
  std::atomic<DebugLogEntry*> entries;      // 1,024 entries while the log is up, else NULL
};

// --- process-wide state -------------------------------------------------------------

extern std::atomic<UInt32> gLoggingFlags;   // the word callers test; 0 at start
extern UInt32 gLogSinkRequest;              // sinks asked for at start-up; 1 (ring) at start
extern std::atomic<UInt32> gDebugLogState;  // word in force inside the log (bits 0, 1)
extern DebugLogRing gDebugLogRing;
extern char gVersionText[32];               // version text written when a sink goes on

// --- the log --------------------------------------------------------------------------

// Logs one message to the sinks in force. The template must live as long as
// the process (the ring keeps the pointer).
void LogMessage(UInt32 classWord, const char* tmpl, LogArg a1 = {}, LogArg a2 = {},
                LogArg a3 = {});
// Set the texts that ^v1, ^v2 and ^v3 print in this thread's next message;
// a NULL argument leaves that text unchanged.
void LogCStrings(const char* s1, const char* s2, const char* s3);
void LogPStrings(ConstStr255Param p1, ConstStr255Param p2, ConstStr255Param p3);
void LogUniStrings(const HFSUniStr255* u1, const HFSUniStr255* u2, const HFSUniStr255* u3);

// Reads the keyword file "logging" of the diagnostics folder into
// gLogSinkRequest and gLoggingFlags; a missing file leaves the defaults.
void ReadLoggingKeywords();
// Fixes the debug file's path and version text, sets up the ring and applies
// gLogSinkRequest.
void InitDebugLog(const char* fileName, const char* versionText);
// Puts a new word in force, opening or closing the debug file; returns it.
UInt32 SetLoggingFlags(UInt32 flags);
// gLoggingFlags with bits 0..3 replaced by the sinks in force.
[[nodiscard]] UInt32 GetLoggingFlags();
void SetLogSinkRequest(UInt32 flags);
void EmptyDebugFile();
void FlushDebugFile();
void StopDebugLog();
// Replaces the folder that holds the diagnostics folder (NULL or "" = Desktop).
void SetDebugBaseFolder(const char* path);
// The diagnostics folder's path into `out` (1,024 bytes), made when asked.
Boolean MakeDesktopDebugFilePath(char* out, Boolean create);
void OpenDebugLogFile();
// The debug file's full path (empty until InitDebugLog).
const char* GetDebugFilePath();

// --- line formatting and dumps ------------------------------------------------------

// The three ^v texts: three 256-byte Str255 strings.
using DebugLogParams = UInt8[3][256];

// A line of at most 255 characters with its length (room for a CR after it).
struct DebugLine {
  UInt8 text[257];   // Str255: length byte, up to 255 characters, a CR
  UInt32 position;   // characters in the line so far
};

// Appends the expansion of `tmpl` to gDebugLine from its position.
void FormatDebugLine(const char* tmpl, LogArg a1, LogArg a2, LogArg a3,
                     const DebugLogParams* params);
// The same into a caller's line (dumps use their own).
void FormatDebugLineInto(DebugLine* line, const char* tmpl, LogArg a1, LogArg a2, LogArg a3,
                         const DebugLogParams* params);
// Formats one line into gDebugLine and writes it with WriteLineToFile.
void WriteDebugLine(FILE* file, const char* tmpl, LogArg a1, LogArg a2, LogArg a3,
                    const DebugLogParams* params);
// The line's characters and a CR, flushed; nothing when file is NULL.
void WriteLineToFile(ConstStr255Param line, FILE* file);
// Formats `count` ring entries from `first` to `file`, or to the sync log.
void PrintLogEntries(UInt32 first, SInt32 count, FILE* file);
// The newest entries, oldest first, between two banner lines.
void DumpDebugLog(SInt32 skip, SInt32 count, FILE* file);
void DumpDebugLogToStdout(SInt32 count);
// Writes the newest `count` entries to "Sync Debug Log" beside the bundle.
[[nodiscard]] OSErr WriteSyncDebugLogFile(SInt32 count);
