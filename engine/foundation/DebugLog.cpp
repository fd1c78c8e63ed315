// The diagnostic log: the LogMessage sinks, the ring, the ^v texts and the
// sink switching.
#include "DebugLog.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "DebugLogFile.h"
#include "HFSUniUtils.h"
#include "Multiprocessing.h"

// Takes diagnostic messages and delivers them to the sinks in force: the debug file, a fixed ring
// of 1,024 slots in memory, or both. Texts for ^v1 to ^v3 travel ahead of their message in a
// separate call; the file path keeps them in thread-local storage, the ring path stores them as
// 16-byte pieces in slots reserved before the message's own. Writers take no lock here: they test
// gDebugLogState and the ring's entries pointer, and drop the call when either is unset.
// InitDebugLog therefore publishes the ring before it turns the sinks on, and StopDebugLog goes
// the opposite way.
std::atomic<UInt32> gLoggingFlags{0};
UInt32 gLogSinkRequest = kLogMemoryRing;
std::atomic<UInt32> gDebugLogState{0};
DebugLogRing gDebugLogRing{0, {0}, kDebugRingMask, {nullptr}};
char gVersionText[32];

// The ^v texts of the next message, kept per thread so that one thread's
// text call and message never mix with another's.
thread_local DebugLogParams gDebugLogParams;

namespace {

// The ring's storage; in use while gDebugLogRing.entries points at it. It is
// never freed, so a task still writing while the log stops writes harmlessly.
DebugLogEntry gRingBlock[kDebugRingSize];

// Reserves `n` consecutive slots; returns the first (already masked).
SInt32 ReserveSlots(SInt32 n) {
  // The index may run past the end until a later caller masks it. With nextIndex 1022, a request
  // for 3 returns 1022 and leaves 1025, so the caller must wrap through 1022, 1023 and 0. The next
  // request sees 1025, folds the index back and gets slot 1.
  SInt32 slot = AddAtomic(n, &gDebugLogRing.nextIndex);
  if (slot > kDebugRingMask) {
    BitAndAtomic(UInt32(kDebugRingMask), reinterpret_cast<UInt32*>(&gDebugLogRing.nextIndex));
    slot &= kDebugRingMask;
  }
  return slot;
}

void CountEntries(SInt32 n) {
  SInt32 c = gDebugLogRing.count.load(std::memory_order_relaxed);
  // Saturates at the ring size: 1,022 plus 3 stores 1,024.
  gDebugLogRing.count.store(std::min(c + n, kDebugRingSize), std::memory_order_relaxed);
}

// Fills only words 0 and 1; words 2 and 3 keep what the slot's previous entry left there.
void StorePiece(DebugLogEntry* e, UInt32 kind, const UInt8* bytes16) {
  uintptr_t w[2] = {0, 0};
  std::memcpy(w, bytes16, 16);
  e->words[0].store(w[0], std::memory_order_relaxed);
  e->words[1].store(w[1], std::memory_order_relaxed);
  e->kind.store(kind, std::memory_order_relaxed);
}

// One text to be stored in the ring: its bytes and the kind of its first piece.
struct TextPieces {
  // Borrowed from the caller, so the pieces must be stored before the logging call returns.
  const UInt8* bytes;  // the Str255 (length byte first) or the count word and units
  size_t size;         // bytes to store
  UInt32 firstKind;    // 1..3 or 5..7
  SInt32 entries;      // slots it takes
};

TextPieces PStrPieces(ConstStr255Param p, UInt32 index) {
  // The length byte shares the first slot with the text: 15 characters fill one slot exactly, 16
  // need two, 255 need sixteen.
  return {p, size_t(p[0]) + 1, kDebugEntryPStr1 + index, 1 + p[0] / 16};
}

TextPieces UniPieces(const HFSUniStr255* u, UInt32 index) {
  size_t n = std::min<size_t>(u->length, 255);
  // The count word takes the room of one unit, so 7 units fit one slot and 8 need two.
  return {reinterpret_cast<const UInt8*>(u), 2 + 2 * n, kDebugEntryUni1 + index,
          SInt32(1 + n / 8)};
}

void StoreTexts(const TextPieces* texts, int count) {
  SInt32 total = 0;
  for (int i = 0; i < count; ++i) total += texts[i].entries;
  if (total == 0) return;
  DebugLogEntry* entries = gDebugLogRing.entries.load(std::memory_order_acquire);
  if (entries == nullptr) return;
  // One reservation covers all the texts, so another thread's entries cannot land between their
  // pieces.
  SInt32 slot = ReserveSlots(total);
  CountEntries(total);
  for (int i = 0; i < count; ++i) {
    const TextPieces& t = texts[i];
    for (SInt32 k = 0; k < t.entries; ++k) {
      UInt8 piece[16] = {};
      size_t from = size_t(k) * 16;
      if (from < t.size) std::memcpy(piece, t.bytes + from, std::min<size_t>(16, t.size - from));
      StorePiece(&entries[slot], k == 0 ? t.firstKind : kDebugEntryContinued, piece);
      slot = (slot + 1) & kDebugRingMask;
    }
  }
}

bool LogIsUp(UInt32* state) {
  *state = gDebugLogState.load(std::memory_order_acquire);
  return *state != 0 && gDebugLogRing.entries.load(std::memory_order_acquire) != nullptr;
}

}  // namespace

void LogMessage(UInt32 classWord, const char* tmpl, LogArg a1, LogArg a2, LogArg a3) {
  UInt32 state;
  if (!LogIsUp(&state)) return;
  if (state & kLogDebugFile) WriteDebugFileLine(tmpl, a1, a2, a3, &gDebugLogParams);
  if (state & kLogMemoryRing) {
    DebugLogEntry* entries = gDebugLogRing.entries.load(std::memory_order_acquire);
    // StopDebugLog may have detached the ring since LogIsUp looked.
    if (entries == nullptr) return;
    DebugLogEntry* e = &entries[ReserveSlots(1)];
    e->words[0].store(reinterpret_cast<uintptr_t>(tmpl), std::memory_order_relaxed);
    // Only the value is kept; when it is an address, the bytes there are not copied.
    e->words[1].store(uintptr_t(a1.value), std::memory_order_relaxed);
    e->words[2].store(uintptr_t(a2.value), std::memory_order_relaxed);
    e->words[3].store(uintptr_t(a3.value), std::memory_order_relaxed);
    e->kind.store(classWord, std::memory_order_relaxed);
    if (gDebugLogRing.count.load(std::memory_order_relaxed) < kDebugRingSize) CountEntries(1);
  }
}

void LogPStrings(ConstStr255Param p1, ConstStr255Param p2, ConstStr255Param p3) {
  UInt32 state;
  if (!LogIsUp(&state)) return;
  ConstStr255Param texts[3] = {p1, p2, p3};
  if (state & kLogDebugFile) {
    for (int i = 0; i < 3; ++i)
      if (texts[i] != nullptr) std::memcpy(gDebugLogParams[i], texts[i], size_t(texts[i][0]) + 1);
  }
  if (state & kLogMemoryRing) {
    TextPieces pieces[3];
    int n = 0;
    for (UInt32 i = 0; i < 3; ++i)
      if (texts[i] != nullptr) pieces[n++] = PStrPieces(texts[i], i);
    // NULL arguments take no slots, and firstKind still tells which ^v a text belongs to.
    StoreTexts(pieces, n);
  }
}

void LogCStrings(const char* s1, const char* s2, const char* s3) {
  UInt32 state;
  if (!LogIsUp(&state)) return;
  const char* c[3] = {s1, s2, s3};
  Str255 p[3];
  for (int i = 0; i < 3; ++i) {
    if (c[i] == nullptr) continue;
    // Longer strings are cut to the 255 characters a Str255 can hold.
    size_t n = std::min<size_t>(std::strlen(c[i]), 255);
    p[i][0] = UInt8(n);
    std::memcpy(p[i] + 1, c[i], n);
  }
  LogPStrings(s1 ? p[0] : nullptr, s2 ? p[1] : nullptr, s3 ? p[2] : nullptr);
}

void LogUniStrings(const HFSUniStr255* u1, const HFSUniStr255* u2, const HFSUniStr255* u3) {
  UInt32 state;
  if (!LogIsUp(&state)) return;
  const HFSUniStr255* u[3] = {u1, u2, u3};
  if (state & kLogDebugFile) {
    // The file gets UTF-8, while the ring below keeps the raw units and leaves conversion to its
    // reader.
    for (int i = 0; i < 3; ++i)
      if (u[i] != nullptr) UniStrToUTF8PString(u[i], gDebugLogParams[i]);
  }
  if (state & kLogMemoryRing) {
    TextPieces pieces[3];
    int n = 0;
    for (UInt32 i = 0; i < 3; ++i)
      if (u[i] != nullptr) pieces[n++] = UniPieces(u[i], i);
    StoreTexts(pieces, n);
  }
}

// Acts on changes only: going from 1 to 3 opens the file and logs the version line, while
// repeating 3 does neither.
UInt32 SetLoggingFlags(UInt32 flags) {
  UInt32 state = gDebugLogState.load();
  bool fileOn = (flags & kLogDebugFile) && !(state & kLogDebugFile);
  bool fileOff = !(flags & kLogDebugFile) && (state & kLogDebugFile);
  if (fileOff) {
    // Stop new file lines first, then close once the writers are out.
    gDebugLogState.store(state & ~UInt32(kLogDebugFile));
    CloseDebugLogFile();
  }
  // Opened before the new word is stored, so threads that see the file bit come after the opening
  // attempt.
  if (fileOn) OpenDebugLogFile();
  bool ringOn = (flags & kLogMemoryRing) && !(state & kLogMemoryRing);
  if ((fileOn || ringOn) && gVersionText[0] != 0) {
    // The word must be in force already, or LogMessage would drop the version line.
    gDebugLogState.store(flags);
    LogMessage(kLogClassProgress, "DebugLog: App's UID = ^1, eUID = ^2, version = ^s3.",
               getuid(), geteuid(), gVersionText);
  }
  gDebugLogState.store(flags);
  return flags;
}

UInt32 GetLoggingFlags() {
  UInt32 state = gDebugLogState.load();
  UInt32 sinks = 0;
  if (gDebugLogRing.entries.load() != nullptr) sinks = state & (kLogMemoryRing | kLogDebugFile);
  return (gLoggingFlags.load() & ~UInt32(0xF)) | sinks;
}

void SetLogSinkRequest(UInt32 flags) {
  // The file wins over the ring, so 3 becomes 2. Nothing changes until InitDebugLog applies the
  // request.
  gLogSinkRequest = (flags & kLogDebugFile) ? 2 : (flags & kLogMemoryRing) ? 1 : 0;
}

void InitDebugLog(const char* fileName, const char* versionText) {
  SetDebugFilePath(fileName);
  gVersionText[0] = 0;
  // A text over 31 characters is left out whole, which also suppresses the version line.
  if (versionText != nullptr && std::strlen(versionText) <= 31)
    std::strcpy(gVersionText, versionText);
  std::memset(gDebugLogParams, 0, sizeof gDebugLogParams);
  for (DebugLogEntry& e : gRingBlock) {
    e.kind.store(kDebugEntryEmpty, std::memory_order_relaxed);
    for (auto& w : e.words) w.store(0, std::memory_order_relaxed);
  }
  gDebugLogRing.nextIndex = 0;
  gDebugLogRing.count.store(0);
  gDebugLogRing.entries.store(gRingBlock, std::memory_order_release);
  // Must come last: opening the file needs the path set above, and LogIsUp needs the published
  // ring.
  SetLoggingFlags(gLogSinkRequest);
}

void StopDebugLog() {
  // Closes the file and turns new calls away before the ring is detached.
  SetLoggingFlags(0);
  gDebugLogRing.entries.store(nullptr, std::memory_order_release);
  gDebugLogRing.count.store(0);
  AddAtomic(-gDebugLogRing.nextIndex, &gDebugLogRing.nextIndex);
}
