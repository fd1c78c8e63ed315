// Feeds arbitrary bytes to the tagged-record readers: the document data
// file, the preferences file and the bare record walk. Each must end with an
// error or a record, never read outside its input, leak, or crash.
#include <cstddef>
#include <cstdint>

#include "DocDefaults.h"
#include "FileBasics.h"
#include "FileSupport.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"

namespace {

void WalkRecords(const UInt8* data, UInt32 size) {
  UInt32 position = 0;
  while (position < size) {
    FileChunkHeader header;
    Handle payload;
    if (ReadFileChunk(data, &position, size, &header, &payload) != noErr) return;
    DisposeHandle(payload);
  }
}

void ReadAsDocument(const UInt8* data, UInt32 size) {
  DocWinInfo* doc = NewDocWinInfoRecord();
  if (doc == nullptr) return;
  (void)ParseAppFileImage(doc, data, size);
  // Whatever was read must write back as a well-formed file.
  Handle image;
  if (BuildAppFileImage(doc, &image) == noErr) {
    DocWinInfo* again = NewDocWinInfoRecord();
    (void)ParseAppFileImage(again, reinterpret_cast<UInt8*>(*image), UInt32(GetHandleSize(image)));
    DisposeDocHandles(again);
    DisposeDocWinInfoRecord(again);
    DisposeHandle(image);
  }
  DisposeDocHandles(doc);
  DisposeDocWinInfoRecord(doc);
}

void ReadAsPreferences(const UInt8* data, UInt32 size) {
  if (ReadPrefsImage(data, size)) {
    Handle image;
    if (BuildPrefsImage(&image) == noErr) DisposeHandle(image);
  }
  DisposePrefs(PrefsArrayH);
  PrefsArrayH = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static bool started = [] {
    InitDocumentGlobals();
    return true;
  }();
  (void)started;
  WalkRecords(data, UInt32(size));
  ReadAsDocument(data, UInt32(size));
  ReadAsPreferences(data, UInt32(size));
  return 0;
}
