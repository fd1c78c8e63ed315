// Hand-built scan arrays for the pairing tests: side A's folders and files
// first, then side B's, as the two walks leave them.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "DocWinInfo.h"
#include "FileArray.h"
#include "Files.h"
#include "FolderArray.h"
#include "FolderScanContext.h"

namespace pairing_test {

inline HFSUniStr255 Name(const std::string& s) {
  HFSUniStr255 n{};
  n.length = UInt16(s.size());
  for (size_t i = 0; i < s.size(); ++i) n.unicode[i] = UniChar(static_cast<unsigned char>(s[i]));
  return n;
}

inline std::string Str(const HFSUniStr255* n) {
  std::string s;
  for (UInt16 i = 0; i < n->length; ++i) s += char(n->unicode[i]);
  return s;
}

// One file as the walk records it.
struct FileSpec {
  UInt32 modSeconds = 1000000;  // low seconds of the modification date
  UInt64 dataSize = 10;         // data fork bytes
  OSType type = FourCC("TEXT");  // Finder type
  UInt16 mode = 0644;           // POSIX mode
  UInt32 owner = 0;             // owner user ID
  UInt16 fraction = 0;          // fraction of the modification date
};

// Owns a zeroed context, a document and the two arrays.
class Arrays {
 public:
  Arrays() : ctx_(new FolderScanContext()), doc_(new DocWinInfo()) {
    ctx_->docWinInfo = doc_.get();
    ctx_->sysVersion = 0x1068;
    ctx_->copyOpenFiles = 1;
    ctx_->folders = NewFolderArray();
    ctx_->files = NewFileArray();
  }
  ~Arrays() {
    DisposeFolderArray(&ctx_->folders);
    DisposeFileArray(&ctx_->files);
  }
  FolderScanContext* ctx() { return ctx_.get(); }
  DocWinInfo* doc() { return doc_.get(); }

  // Starts side A (1) or B (2) with its top folder; returns its index.
  SInt32 BeginSide(UInt16 side) {
    side_ = side;
    SInt32 top = AddFolder(side == 1 ? "A" : "B", -1);
    if (side == 1) ctx_->firstFolderA = top;
    else {
      ctx_->lastFolderA = top - 1;
      ctx_->firstFolderB = top;
      ctx_->lastFileA = FileHeader(ctx_->files)->filledFileEntries - 1;
      ctx_->firstFileB = FileHeader(ctx_->files)->filledFileEntries;
    }
    return top;
  }
  void EndSides() {
    ctx_->lastFolderB = FolderHeader(ctx_->folders)->count - 1;
    ctx_->lastFileB = FileHeader(ctx_->files)->filledFileEntries - 1;
  }
  SInt32 AddFolder(const std::string& name, SInt32 parent, UInt32 extraFlags = 0) {
    HFSUniStr255 n = Name(name);
    FSPermissionInfo perms{0, 0, 0, 0, 0755, 0};
    SInt16 depth = parent < 0 ? 0 : SInt16(GetFolderRecord(ctx_->folders, parent, -1)->depth + 1);
    return AddNewFolder(ctx_->folders, ctx_->files, nullptr, &n, 1, nextDirID_++, depth, &perms,
                        parent, side_ | kAddFolderExists | extraFlags, 0);
  }
  SInt32 AddFile(const std::string& name, SInt32 folder, const FileSpec& spec = {}) {
    FSCatalogInfo info{};
    info.contentModDate = UTCDateTime{0, spec.modSeconds, spec.fraction};
    auto* finder = reinterpret_cast<FileInfo*>(info.finderInfo);
    finder->fileType = spec.type;
    finder->fileCreator = FourCC("ttxt");
    auto* perms = reinterpret_cast<FSPermissionInfo*>(info.permissions);
    perms->mode = spec.mode;
    perms->userID = spec.owner;
    info.dataLogicalSize = spec.dataSize;
    HFSUniStr255 n = Name(name);
    return AddNewFile(ctx_->folders, ctx_->files, &n, folder, folder, &info, side_);
  }
  FileRecord* File(SInt32 i) { return GetFileRecord(ctx_->files, i, -1); }
  FolderRecord* Folder(SInt32 i) { return GetFolderRecord(ctx_->folders, i, -1); }

 private:
  std::unique_ptr<FolderScanContext> ctx_;
  std::unique_ptr<DocWinInfo> doc_;
  UInt16 side_ = 1;
  UInt32 nextDirID_ = 100;
};

// Document settings of the sync kinds by their switches.
struct DocKind {
  UInt16 direction;  // masterSide: 0 both ways, 1 A master, 2 B master
  UInt8 noMaster;    // master not checked
  UInt8 deleteExtras;  // masterCopyFlag
};

inline void ApplyKind(DocWinInfo* d, const DocKind& k) {
  d->masterSide = k.direction;
  d->noMaster = k.noMaster;
  d->masterCopyFlag = k.deleteExtras;
  d->syncKind = k.direction == 0 ? kSyncKindNoMaster : (k.deleteExtras ? 2 : 3);
}

}  // namespace pairing_test
