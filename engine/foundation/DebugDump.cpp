// Turning the memory ring into text: into a stream, the sync log or the
// file "Sync Debug Log" beside the application bundle. Main thread only;
// dumps format into lines of their own, never gDebugLine.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "DebugLog.h"
#include "Files.h"
#include "HFSUniUtils.h"
#include "LogRH.h"
#include "Resources.h"
#include "SysCallStream.h"
#include "SysCalls.h"
#include "ToolboxFiles.h"

namespace {

constexpr size_t kBannerWidth = 58;

// The folder of "Sync Debug Log", found once.
struct DumpFolder {
  FSVolumeRefNum vRefNum;  // its volume
  SInt32 dirID;            // its directory ID; 0 until found
};
DumpFolder gDebugDumpFolder;

// The state of one PrintLogEntries call: the texts rebuilt from pieces.
struct DumpTexts {
  DebugLogParams pstr;        // the ^v texts as Str255
  HFSUniStr255 uni[3];        // Unicode texts being rebuilt
  bool uniPending[3];         // a Unicode text received pieces since the last message
  UInt32 kind;                // kind of the text being rebuilt (1..3 or 5..7)
  size_t offset;              // bytes (Str255) or units (Unicode) filled so far
};

// `position` is the number of characters, which start at index 1 of the line. They are copied
// behind a length byte to form a Pascal string, so a line may hold at most 255. A null `file`
// sends it to the sync log.
void WriteLine(const DebugLine& line, FILE* file) {
  UInt8 text[256];
  text[0] = UInt8(line.position);
  std::memcpy(text + 1, line.text + 1, line.position);
  if (file != nullptr) {
    WriteLineToFile(text, file);
    return;
  }
  PutLog(text);
}

// Rebuilds a text from ring entries of 16 bytes each. Kinds 1 to 3 begin a Pascal text and 5 to 7
// a Unicode one; any other kind continues the text begun last, so pieces must be taken in ring
// order.
void TakePiece(DumpTexts* t, UInt32 kind, const UInt8* bytes) {
  if (kind >= 1 && kind <= 3) {
    std::memcpy(t->pstr[kind - 1], bytes, 16);
    t->kind = kind;
    t->offset = 16;
  } else if (kind >= 5 && kind <= 7) {
    std::memcpy(&t->uni[kind - 5], bytes, 16);
    t->uniPending[kind - 5] = true;
    t->kind = kind;
    // The first 16 bytes hold the two-byte length and seven units; each later piece brings eight
    // units.
    t->offset = 7;
  } else if (t->kind >= 1 && t->kind <= 3) {
    // The last piece that fits starts at 240 and ends at 256, the size of a Str255. The offset
    // advances even when a piece is dropped, so later ones are dropped as well.
    if (t->offset <= 240) std::memcpy(t->pstr[t->kind - 1] + t->offset, bytes, 16);
    t->offset += 16;
  } else if (t->kind >= 5 && t->kind <= 7) {
    if (t->offset <= 247) std::memcpy(t->uni[t->kind - 5].unicode + t->offset, bytes, 16);
    t->offset += 8;
  }
}

// Runs when a message is reached, because only then have all the pieces of its texts arrived. A
// converted text stays in `pstr` until a new one replaces it.
void ConvertPendingTexts(DumpTexts* t) {
  for (int i = 0; i < 3; ++i) {
    if (!t->uniPending[i]) continue;
    UniStrToUTF8PString(&t->uni[i], t->pstr[i]);
    t->uniPending[i] = false;
  }
}

void WriteBanner(FILE* file) {
  std::string banner(kBannerWidth, '-');
  size_t len = std::strlen(gVersionText);
  if (len > 0 && len + 2 <= kBannerWidth) {
    // A version text of 10 characters needs 12 with its spaces, so `space` is 23, and 22 dashes
    // stand before it and 24 after it. A text longer than 56 leaves the banner plain.
    size_t space = (kBannerWidth - (len + 2)) / 2;  // 1-based column of the first space
    banner.replace(space > 0 ? space - 1 : 0, len + 2, " " + std::string(gVersionText) + " ");
  }
  DebugLine line;
  line.position = UInt32(banner.size());
  std::memcpy(line.text + 1, banner.data(), banner.size());
  WriteLine(line, file);
}

bool FindDebugDumpFolder() {
  if (gDebugDumpFolder.dirID != 0) return true;
  std::string path;
  bool dataFork = false;
  if (GetResourceFilePath(ApplicationResFile(), &path, &dataFork) != noErr) return false;
  path = path.substr(0, path.rfind('/'));
  FSRef ref;
  FSCatalogInfo info;
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != noErr ||
      FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr,
                       nullptr) != noErr)
    return false;
  SInt32 dirID = SInt32(info.nodeID);
  // From a resource file in Name.app/Contents/Resources, the three steps lead to Contents, to
  // Name.app and to the folder that holds it. The result is stored only after the last step, so a
  // failed search is tried again on the next call.
  for (int i = 0; i < 3; ++i)
    if (hdGetParentDirID(info.volume, dirID, &dirID) != noErr || dirID == 0) return false;
  gDebugDumpFolder = {info.volume, dirID};
  return true;
}

}  // namespace

void PrintLogEntries(UInt32 first, SInt32 count, FILE* file) {
  DebugLogEntry* entries = gDebugLogRing.entries.load();
  if (entries == nullptr) return;
  DumpTexts texts{};
  for (SInt32 i = 0; i < count; ++i) {
    const DebugLogEntry& e = entries[(first + UInt32(i)) & kDebugRingMask];
    UInt32 kind = e.kind.load(std::memory_order_relaxed);
    if (kind == kDebugEntryEmpty) return;  // a slot never written: the dump stops
    if (kind > 7) {
      ConvertPendingTexts(&texts);
      DebugLine line;
      line.position = 0;
      // The first word is used as a pointer to the message's format text, so that text must still
      // exist when the ring is dumped.
      FormatDebugLineInto(&line,
                          reinterpret_cast<const char*>(e.words[0].load(std::memory_order_relaxed)),
                          intptr_t(e.words[1].load(std::memory_order_relaxed)),
                          intptr_t(e.words[2].load(std::memory_order_relaxed)),
                          intptr_t(e.words[3].load(std::memory_order_relaxed)), &texts.pstr);
      if (line.position > 0) WriteLine(line, file);
      continue;
    }
    uintptr_t w[2] = {e.words[0].load(std::memory_order_relaxed),
                      e.words[1].load(std::memory_order_relaxed)};
    TakePiece(&texts, kind, reinterpret_cast<const UInt8*>(w));
  }
}

void DumpDebugLog(SInt32 skip, SInt32 count, FILE* file) {
  SInt32 ringCount = gDebugLogRing.count.load();
  count = std::min({count, kDebugRingMask, ringCount});
  // Asking for more than the ring holds moves the range to the oldest entries instead of
  // shortening it: with 100 entries, skip 90 and count 20 become skip 80.
  if (skip + count > ringCount) skip = ringCount - count;
  if (count <= 0) return;
  WriteBanner(file);
  SInt32 newest = (gDebugLogRing.nextIndex - skip - 1) & kDebugRingMask;
  SInt32 start = (newest - (count - 1)) & kDebugRingMask;
  // The range runs past the end of the ring. With nextIndex 3, skip 0 and count 5, `newest` is 2,
  // so two entries are printed from the end of the ring and then three from slot 0.
  if (start > newest) {
    PrintLogEntries(UInt32(start), count - (newest + 1), file);
    PrintLogEntries(0, newest + 1, file);
  } else {
    PrintLogEntries(UInt32(start), count, file);
  }
  WriteBanner(file);
}

void DumpDebugLogToStdout(SInt32 count) {
  DumpDebugLog(0, count, stdout);
  std::fflush(stdout);
}

OSErr WriteSyncDebugLogFile(SInt32 count) {
  if (!FindDebugDumpFolder()) return fnfErr;
  // The length byte 0x0e counts the 14 characters of the name. The hexadecimal escape ends before
  // the S, which is not a hexadecimal digit.
  const UInt8* name = reinterpret_cast<const UInt8*>("\x0eSync Debug Log");
  FSVolumeRefNum vRefNum = gDebugDumpFolder.vRefNum;
  SInt32 dirID = gDebugDumpFolder.dirID;
  if (!hdFileExists(name, vRefNum, dirID)) {
    OSErr err = hdCreateFile(name, vRefNum, dirID, FourCC("pbxa"), FourCC("TEXT"));
    if (err != noErr) return err;
  }
  char path[256];
  OSErr err = hdMakePath(name, vRefNum, dirID, path, sizeof path);
  if (err != noErr) return err;
  // The file must exist by now, since the open does not create it. An earlier dump is cut off, and
  // a symbolic link in the file's place makes the open fail.
  int fd = gSysCalls.open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) return MacErrorFromErrno(errno);
  FILE* f = OpenSysCallStream(fd, "w");
  if (f == nullptr) return ioErr;
  DumpDebugLog(0, count, f);
  // The stream's error state has to be read before fclose, after which the stream may not be used.
  // An errno of 0 is replaced by EIO, so that a failed write is not converted from a success code.
  bool failed = std::fflush(f) != 0 || std::ferror(f) != 0;
  int closeErr = std::fclose(f);
  if (failed || closeErr != 0) return MacErrorFromErrno(errno != 0 ? errno : EIO);
  return noErr;
}
