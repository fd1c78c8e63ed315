// The sync log: the readable record of every run, written by the
// application and by the root helper's copy engine into one file.
//
// File format: UTF-16 code units, big-endian, no byte-order mark; every line
// is followed by one carriage return (00 0D); nothing else is added. The
// file is opened for appending, each line goes out in one write with its
// carriage return and is flushed, so readers may read it while it grows and
// lines of two threads (or two processes) never mix. It is trimmed only when
// opened.
//
// Threads: PutLog, LogMessageByNumber(P) and BuildSyncHeaderLine belong to the
// main thread (they share gLogLineBuffer); LogTemplate may run in any task and
// formats under its own lock; UniPutLog may run anywhere.
#pragma once

#include <cstdio>

#include "FilesClassic.h"
#include "MacTypes.h"

// A unit count and that many UTF-16 units in a buffer of a given capacity:
// HFSUniStr255's shape without its limit of 255.
struct UniLine {
  UInt16 count;         // units used
  UniChar units[2047];  // the units (capacity 2,047 in the 4,096-byte buffers)
};
static_assert(sizeof(UniLine) == 4096);
inline constexpr UInt32 kUniLineCapacity = 2047;

// The folder of the sync log, set by the preferences start-up.
struct LogFolder {
  FSVolumeRefNum vRefNum;  // its volume
  SInt32 dirID;            // its directory ID
};
extern LogFolder gLogFolder;

extern FILE* gLogFile;            // the open sync log, or NULL: writers then write nothing
extern char* gLogFilePath;        // 4,096 bytes, the log's path (made at the first open)
extern SInt16 gMessageResFile;    // resource file holding the 'STR ' 2000+N templates
extern UniLine* gLogLineBuffer;   // main thread's line buffer (InitLogBuffers)
extern UniLine* gLogTemplateBuffer;  // LogTemplate's line buffer (AllocLogTemplateBuffer)

// Writes one line and its carriage return; `capacity` is the units the
// caller's buffer holds. A NULL line writes an empty line.
void UniPutLog(const UniLine* line, UInt32 capacity);
// Writes one byte-string line (application text encoding).
void PutLog(ConstStr255Param text);
// Message n from 'STR ' 2000+n of gMessageResFile (falls back to 'STR ' 2000
// with message number 2000+n).
void LogMessageByNumber(SInt16 n, UInt64 number1, UInt64 number2, const HFSUniStr255* s1,
                        const HFSUniStr255* s2, const HFSUniStr255* s3);
void LogMessageByNumberP(SInt16 n, SInt32 number1, SInt32 number2, ConstStr255Param s1,
                         ConstStr255Param s2, ConstStr255Param s3);
// Expands `tmpl` (message number 0) and writes it; nothing when no log is open.
void LogTemplate(const UniLine* tmpl, UInt64 number1, UInt64 number2, const HFSUniStr255* s1,
                 const HFSUniStr255* s2, const HFSUniStr255* s3);
// Expands a template into `out` (at most `max` units). The template may be an
// HFSUniStr255 or a UniLine: both start with the count.
void FormatLogTemplate(const UniLine* tmpl, UniLine* out, UInt32 max, UInt64 number1,
                       UInt64 number2, const HFSUniStr255* s1, const HFSUniStr255* s2,
                       const HFSUniStr255* s3, SInt16 messageNumber);
// Expands only ^A, ^B and ^C; every other code stays for the run start.
void FillHeaderTemplate(const UniLine* tmpl, UniLine* out, UInt32 max, const HFSUniStr255* a,
                        const HFSUniStr255* b, const HFSUniStr255* c);
void LogSyncCancelled(SInt16 syncKind);
void LogSyncNotConfirmed(SInt16 syncKind);
void GetSyncArrowText(SInt16 direction, SInt16 syncKind, HFSUniStr255* out, Boolean useResource);

struct CopyJob;  // the run request; read by byte offset
void BuildSyncHeaderLine(const CopyJob* job);
// The same from the job's fields: direction (2620), sync kind (2622), the
// multiple-items flag (5164) and the folder names (528, 1040).
void BuildSyncHeaderLineFrom(SInt16 direction, SInt16 syncKind, Boolean multipleItems,
                             const HFSUniStr255* nameA, const HFSUniStr255* nameB);

// Opens the sync log `name` in gLogFolder for appending, replacing a log of
// type 'TEXT' and trimming it first. `limitOn` and `limitKB` are the
// preferences' log-size switch and limit; a limit outside 32..9,999 is
// clamped and written back (the caller saves the preferences when it changed).
[[nodiscard]] OSErr OpenLogFileForWrite(ConstStr255Param name, Boolean limitOn, UInt32* limitKB);
// The root helper's side: appends to the log at `posixPath` (a handle holding
// a C string). The file must be an existing regular file, reached without a
// link, and owned by the real user; -47 when a log is already open.
[[nodiscard]] OSErr OpenRemoteLogFile(Handle posixPath);
void CloseRemoteLogFile();
void CloseLogFile(FILE** stream);
// Trims the log to its limit when it has grown to 1.2 times it.
void AdjustLogFileSize(const FSSpec* file, Boolean limitOn, UInt32* limitKB);
// The same on a path with a limit in KB.
void AdjustLogFileSizeAtPath(const char* path, UInt32 limitKB);
void InitLogBuffers();
void AllocLogTemplateBuffer();
void LoadLogPhrases();
void LoadLogPhrase(SInt16 n, HFSUniStr255* out);

