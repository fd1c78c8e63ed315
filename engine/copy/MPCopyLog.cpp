// The copy engine's sync-log lines and the item path text they carry.
#include "MPCopyLog.h"

#include <cstring>

#include "ClassicNames.h"
#include "DebugLog.h"
#include "EngineGlobals.h"
#include "FolderPath.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "LogRH.h"

namespace {

constexpr UInt32 kPathTextUnits = 2048;  // the folder path buffers of the lines (count word included)

// The first 255 units of a line as a string value of a template.
void LineToUniStr(const UniLine* line, HFSUniStr255* out) {
  out->length = line->count > 255 ? 255 : line->count;
  std::memcpy(out->unicode, line->units, out->length * sizeof(UniChar));
}

// The size text of a line: the size in whole kilobytes, rounded up.
void SizeText(UInt64 bytes, HFSUniStr255* out) {
  Str255 text;
  FormatKilobyteSize(bytes, text);
  PStringToUniStr(text, out);
}

// The colon path of `ref` as a string value (empty when it cannot be made).
void PathOfRef(const FSRef* ref, HFSUniStr255* out) {
  static thread_local UInt16 buffer[kPathTextUnits];
  out->length = 0;
  if (MakeUniPathToBuffer(ref, buffer, SInt32(kPathTextUnits)) != noErr) return;
  out->length = buffer[0] > 255 ? 255 : buffer[0];
  std::memcpy(out->unicode, buffer + 1, out->length * sizeof(UniChar));
}

void WritePhrase(SInt16 phrase, UInt64 number1, UInt64 number2, const HFSUniStr255* s1,
                 const HFSUniStr255* s2) {
  const HFSUniStr255* text = LogPhrase(phrase);
  UniLine line;
  line.count = text ? text->length : 0;
  if (text) std::memcpy(line.units, text->unicode, text->length * sizeof(UniChar));
  LogTemplate(&line, number1, number2, s1, s2, nullptr);
}

// Names of the three system files whose I/O errors are ignored, from the
// file up to the folder inside the volume root.
struct IgnoredIOFile {
  const char* names[4];  // the file, then its folders upward; NULL ends
  const char* line;      // the diagnostic line
};
const IgnoredIOFile kIgnoredIOFiles[] = {
    {{"slp_ipc", "tmp", "private", nullptr},
     "MPCopy:CheckReadIOError: File system I/O error for 'private/tmp/slp_ipc' file, skipping it."},
    {{"ppcconfd", "run", "var", "private"},
     "MPCopy:CheckReadIOError: File system I/O error for 'private/var/run/ppcconfd' file, skipping it."},
    {{"syslog", "run", "var", "private"},
     "MPCopy:CheckReadIOError: File system I/O error for 'private/var/run/syslog' file, skipping it."},
};

// The parent of `ref` when that parent is named `name`.
Boolean ParentIfNamed(const FSRef* ref, const char* name, FSRef* parent) {
  HFSUniStr255 parentName, wanted;
  FSRef up;
  if (FSGetCatalogInfo(ref, kFSCatInfoNone, nullptr, nullptr, nullptr, &up) != noErr) return false;
  if (FSGetCatalogInfo(&up, kFSCatInfoNone, nullptr, &parentName, nullptr, nullptr) != noErr)
    return false;
  UTF8ToUniStr(name, &wanted);
  if (!EqualUniStr(&parentName, &wanted, false)) return false;
  *parent = up;
  return true;
}

}  // namespace

void LogCopyTotals(SInt32 syncKind, SInt32 operations, UInt64 bytes) {
  (void)syncKind;  // the header line was made for this job's kind
  // A run without a header line (its template is missing) writes none,
  // rather than an empty line.
  if (!gLogFile || gSyncHeaderLine.length == 0) return;
  const UInt64 kilobytes = (bytes + 1023) / 1024;
  UniLine header;
  header.count = gSyncHeaderLine.length;
  std::memcpy(header.units, gSyncHeaderLine.unicode, header.count * sizeof(UniChar));
  // The main thread's line buffer; a process that never made it (one that
  // only runs copies) formats into its own.
  UniLine own;
  UniLine* out = gLogLineBuffer ? gLogLineBuffer : &own;
  FormatLogTemplate(&header, out, kUniLineCapacity, UInt64(SInt64(operations)), kilobytes, nullptr,
                    nullptr, nullptr, 0);
  UniPutLog(out, kUniLineCapacity);
}

namespace {

void SetParentInto(UniLine* text, UInt16* parentLen, const FSRef* folder) {
  UInt16 buffer[kPathTextUnits];
  text->count = 0;
  if (MakeUniPathToBuffer(folder, buffer, SInt32(kPathTextUnits)) == noErr) {
    const UInt16 n = buffer[0] > kUniLineCapacity ? UInt16(kUniLineCapacity) : buffer[0];
    std::memcpy(text->units, buffer + 1, n * sizeof(UniChar));
    text->count = n;
  }
  *parentLen = text->count;
}

void AppendNameInto(UniLine* text, UInt16 parentLen, const HFSUniStr255* name) {
  UInt32 count = parentLen;
  if (count <= 2045) text->units[count++] = ':';
  if (count + name->length <= 2046) {
    std::memcpy(text->units + count, name->unicode, name->length * sizeof(UniChar));
    count += name->length;
  }
  text->count = UInt16(count);
}

}  // namespace

void SetPathTextParent(MPCopyContext* ctx, const FSRef* folder) {
  SetParentInto(&ctx->itemPathText, &ctx->itemPathParentLen, folder);
}

void AppendNameToPathText(MPCopyContext* ctx, const HFSUniStr255* name) {
  AppendNameInto(&ctx->itemPathText, ctx->itemPathParentLen, name);
}

const UniLine* MakeItemPathTextFromRef(MPCopyContext* ctx, const FSRef* item) {
  FSCatalogInfo info{};
  HFSUniStr255 name;
  FSRef parent;
  if (FSGetCatalogInfo(item, kFSCatInfoVolume | kFSCatInfoNodeID, &info, &name, nullptr, &parent) !=
      noErr)
    return nullptr;
  UniLine* text = &ctx->readItemPathText;
  if (info.nodeID == fsRtDirID) {
    text->count = name.length;
    std::memcpy(text->units, name.unicode, name.length * sizeof(UniChar));
    ctx->readItemPathParentLen = 0;
  } else {
    SetParentInto(text, &ctx->readItemPathParentLen, &parent);
    AppendNameInto(text, ctx->readItemPathParentLen, &name);
  }
  return text;
}

namespace {

// The diagnostic lines of a failure to enter or leave the log region, by
// the line's writer (string literals: the diagnostic ring keeps the
// template's address).
struct RegionLines {
  const char* enter;
  const char* exit;
};
constexpr RegionLines kCopiedFileLines = {
    "MPCopy:MPLogCopiedFile: ERROR ^1 from 'MPEnterCriticalRegion' !",
    "MPCopy:MPLogCopiedFile: ERROR ^1 from 'MPExitCriticalRegion' !"};
constexpr RegionLines kDeletedLines = {
    "MPCopy:MPLogDeletedFile: ERROR ^1 from 'MPEnterCriticalRegion' !",
    "MPCopy:MPLogDeletedFile: ERROR ^1 from 'MPExitCriticalRegion' !"};
constexpr RegionLines kConflictLines = {
    "MPCopy:MPLogMovedFileInConflict: ERROR ^1 from 'MPEnterCriticalRegion' !",
    "MPCopy:MPLogMovedFileInConflict: ERROR ^1 from 'MPExitCriticalRegion' !"};
constexpr RegionLines kReadTaskLines = {
    "MPCopy:DoReadFork: ERROR ^1 from 'MPEnterCriticalRegion' !",
    "MPCopy:DoReadFork: ERROR ^1 from 'MPExitCriticalRegion' !"};

// Holds the engine's log region for one line; a failure to enter or leave
// is logged and the line is written anyway.
class LogRegionLine {
 public:
  LogRegionLine(MPCopyContext* ctx, const RegionLines& lines) : ctx_(ctx), lines_(lines) {
    entered_ = MPEnterCriticalRegion(ctx_->logRegion, 1000);
    if (entered_ != noErr) LogMessage(kLogClassError, lines_.enter, entered_);
  }
  ~LogRegionLine() {
    if (entered_ != noErr) return;
    if (OSStatus out = MPExitCriticalRegion(ctx_->logRegion))
      LogMessage(kLogClassError, lines_.exit, out);
  }
  LogRegionLine(const LogRegionLine&) = delete;
  LogRegionLine& operator=(const LogRegionLine&) = delete;

 private:
  MPCopyContext* ctx_;
  const RegionLines& lines_;
  OSStatus entered_;
};

}  // namespace

namespace {

void PhraseInRegion(MPCopyContext* ctx, const RegionLines& lines, SInt16 phrase, UInt64 number1,
                    UInt64 number2, const HFSUniStr255* s1, const HFSUniStr255* s2) {
  LogRegionLine region(ctx, lines);
  WritePhrase(phrase, number1, number2, s1, s2);
}

}  // namespace

void MPLogPhrase(MPCopyContext* ctx, SInt16 phrase, UInt64 number1, UInt64 number2,
                 const HFSUniStr255* s1, const HFSUniStr255* s2) {
  PhraseInRegion(ctx, kReadTaskLines, phrase, number1, number2, s1, s2);
}

void MPLogCopiedFile(MPCopyContext* ctx, const HFSUniStr255* name, UInt64 size,
                     UTCDateTime modDate) {
  HFSUniStr255 item, sizeText;
  if (gLogFullPaths) {
    AppendNameToPathText(ctx, name);
    LineToUniStr(&ctx->itemPathText, &item);
  } else {
    CopyUniStr(name, &item);
  }
  SizeText(size, &sizeText);
  PhraseInRegion(ctx, kCopiedFileLines, ctx->moveItems ? kPhraseFileMoved : kPhraseFileCopied,
                 LocalSecondsFromUTC(modDate), 0, &item, &sizeText);
}

void MPLogDeletedFile(MPCopyContext* ctx, const HFSUniStr255* name, UInt64 size,
                      UTCDateTime modDate) {
  HFSUniStr255 item, sizeText;
  if (gLogFullPaths) LineToUniStr(&ctx->readItemPathText, &item);
  else CopyUniStr(name, &item);
  SizeText(size, &sizeText);
  PhraseInRegion(ctx, kDeletedLines, kPhraseFileDeleted, LocalSecondsFromUTC(modDate), 0, &item,
                 &sizeText);
}

void MPLogDeletedFolder(MPCopyContext* ctx, const HFSUniStr255* name) {
  HFSUniStr255 item;
  if (gLogFullPaths) LineToUniStr(&ctx->readItemPathText, &item);
  else CopyUniStr(name, &item);
  PhraseInRegion(ctx, kDeletedLines, kPhraseFolderDeleted, 0, 0, &item, nullptr);
}

void MPLogMovedFileInConflict(MPCopyContext* ctx, const HFSUniStr255* name, const FSRef* folder) {
  HFSUniStr255 path;
  PathOfRef(folder, &path);
  PhraseInRegion(ctx, kConflictLines, kPhraseMovedInConflict, 0, 0, name, &path);
}

void LogItemPathLine(const FSRef* item) {
  HFSUniStr255 path;
  PathOfRef(item, &path);
  WritePhrase(kPhraseItemPath, 0, 0, &path, nullptr);
}

void MPLogItemPathLine(MPCopyContext* ctx, const FSRef* item) {
  LogRegionLine region(ctx, kReadTaskLines);
  LogItemPathLine(item);
}

OSErr MakeFolderFSRef(FSVolumeRefNum vRefNum, SInt32 dirID, FSRef* out) {
  FSSpec spec{};
  const UInt8 empty[1] = {0};
  OSErr err = FSMakeFSSpec(vRefNum, dirID, empty, &spec);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:MakeFolderFSRef: ERROR ^1 from 'FSMakeFSSpec', vRef = ^2, dir ID = ^3 !",
               err, vRefNum, dirID);
    return err;
  }
  err = FSpMakeFSRef(&spec, out);
  if (err)
    LogMessage(kLogClassError, "MPCopy:MakeFolderFSRef: ERROR ^1 from 'FSpMakeFSRef', vRef = ^2, dir ID = ^3 !",
               err, vRefNum, dirID);
  return err;
}

Boolean CheckReadIOError(const HFSUniStr255* name, const FSRef* file) {
  for (const IgnoredIOFile& known : kIgnoredIOFiles) {
    // The length first: most names end the test there.
    if (name->length != std::strlen(known.names[0])) continue;
    HFSUniStr255 wanted;
    UTF8ToUniStr(known.names[0], &wanted);
    if (!EqualUniStr(name, &wanted, false)) continue;
    FSRef at = *file;
    Boolean found = true;
    for (int i = 1; i < 4 && known.names[i] && found; ++i) found = ParentIfNamed(&at, known.names[i], &at);
    if (!found) continue;
    LogMessage(kLogClassError, known.line);
    return true;
  }
  return false;
}
