// The 'ckid' comparison of a master-side file and its counterpart.
#include <cstring>

#include "DebugLog.h"
#include "FolderPairing.h"
#include "MacMemory.h"
#include "PairingFilters.h"
#include "Resources.h"
#include "ScanCallbacks.h"

namespace {

// Marks a file for copying when its 'ckid' resource 128 differs from that of its counterpart.
// CompareCkids walks the files of one side, ckidEqual turns both indexes into FSRefs and compares
// the two resources byte by byte, and a mismatch adds to the totals in the context and the file
// header. It has to run after PairFiles, which sets the counterparts and the copy marks tested
// here.
constexpr UInt32 kCkidLogClass = 512;

OSErr FileRefOf(FolderArray* folders, FileArray* files, SInt32 index, FSRef* out) {
  FileRecord* r = GetFileRecord(files, index, -371);
  if (r->folder < 0) return fnfErr;
  const HFSUniStr255* name = GetFileName(files, r);
  return FSMakeFSRefUnicode(&GetFolderRecord(folders, r->folder, -371)->ref, name->length,
                            name->unicode, 0, out);
}

// Resource 'ckid' 128 of the file, detached; NULL when it has none.
Handle ReadCkid(const FSRef* ref) {
  ResFileRefNum saved = CurResFile();
  ResFileRefNum file = FSOpenResFile(ref, fsRdPerm);
  if (file < 0) return nullptr;
  UseResFile(file);
  Handle h = Get1Resource(FourCC("ckid"), 128);
  // Closing the file would free a handle still owned by its resource map; once detached it belongs
  // to the caller, who disposes of it.
  if (h) DetachResource(h);
  CloseResFile(file);
  UseResFile(saved);
  return h;
}

}  // namespace

Boolean ckidEqual(FolderArray* folders, FileArray* files, SInt32 x, SInt32 y) {
  if (GetFileRecord(files, x, -372)->rsrcSize == 0 || GetFileRecord(files, y, -372)->rsrcSize == 0)
    return true;
  FSRef refX, refY;
  OSErr err = FileRefOf(folders, files, x, &refX);
  if (err == noErr) err = FileRefOf(folders, files, y, &refY);
  if (err != noErr) {
    LogMessage(kCkidLogClass, "FolderSearchRH:ckidEqual: ERROR ^1 from 'GetFileFSRef' !", err);
    return false;  // the file is copied
  }
  Handle a = ReadCkid(&refX);
  // A missing resource on either side counts as equal, so the second file is opened only if the
  // first has one.
  Handle b = a ? ReadCkid(&refY) : nullptr;
  Boolean equal = true;
  if (a && b) {
    Size n = GetHandleSize(a);
    // Sizes go first: with 40 and 60 bytes memcmp never runs, so it cannot read past the shorter
    // block.
    equal = n == GetHandleSize(b) && std::memcmp(*a, *b, size_t(n)) == 0;
  }
  if (a) DisposeHandle(a);
  if (b) DisposeHandle(b);
  return equal;
}

void CompareCkids(FolderScanContext* c, const PairingSwitches& sw) {
  if (!c->settings.compareCkid || !sw.master) return;
  std::vector<bool> prot = ProtectedFolders(c->folders);
  SInt32 first = sw.direction == 1 ? c->firstFileA : c->firstFileB;
  SInt32 last = sw.direction == 1 ? c->lastFileA : c->lastFileB;
  for (SInt32 i = first; i <= last; ++i) {
    if (IsScanCancelled()) return;
    FileRecord* r = GetFileRecord(c->files, i, -373);
    // Skipping files already marked keeps them from being counted twice.
    if (!(r->flags & kFilePresent) || (r->flags & kFileCopy) || r->counterpart < 0) continue;
    SInt32 g = r->counterpart;
    FileRecord* cp = GetFileRecord(c->files, g, -373);
    if (!(cp->flags & kFilePresent)) continue;
    if (cp->folder >= 0 && prot[size_t(cp->folder)]) continue;  // never replaced there
    if (!FileFilterIncludes(i, c->scanFileFilter, c)) continue;
    if (!sw.copyOpenFiles && (GetFileRecord(c->files, i, -373)->flags & kFileForkOpen)) continue;
    if (ckidEqual(c->folders, c->files, i, g)) continue;
    FileRecord* w = GetFileRecord(c->files, i, -373);
    w->flags |= kFileCopy;
    c->filesToCopy += 1;
    FileHeader(c->files)->filesToCopy += 1;
    FileHeader(c->files)->bytesToCopy += w->dataSize + w->rsrcSize;
  }
}
