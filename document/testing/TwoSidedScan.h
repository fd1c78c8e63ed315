// Hand-built results of a two-sided scan for the sync database and the
// edit-conflict tests: folder pairs and file pairs with their presence,
// dates, marks and counterparts, as the pairing leaves them.
#pragma once

#include <cstring>

#include "DocTestUtil.h"
#include "FileArray.h"
#include "FolderArray.h"

class TwoSidedScan {
 public:
  TwoSidedScan() : folders(NewFolderArray()), files(NewFileArray()) {
    topA = AddFolder("A", -1, 1, true, 100);
    topB = AddFolder("B", -1, 2, true, 200);
    Pair(topA, topB);
  }
  ~TwoSidedScan() {
    DisposeFolderArray(&folders);
    DisposeFileArray(&files);
  }
  TwoSidedScan(const TwoSidedScan&) = delete;
  TwoSidedScan& operator=(const TwoSidedScan&) = delete;

  // A folder of one side; its index.
  SInt32 AddFolder(const char* name, SInt32 parent, UInt32 side, bool exists, UInt32 dirID) {
    HFSUniStr255 n = Uni(name);
    UInt32 flags = side | (exists ? UInt32(kAddFolderExists) : 0u);
    return AddNewFolder(folders, files, nullptr, &n, 0, dirID, parent < 0 ? 0 : 1, nullptr, parent,
                        flags, 0);
  }
  // A folder on both sides (each may be missing: a placeholder); side A's index.
  SInt32 AddFolderPair(const char* name, SInt32 parentA, bool existsA, bool existsB) {
    SInt32 parentB = Folder(parentA)->counterpart;
    SInt32 a = AddFolder(name, parentA, 1, existsA, existsA ? nextDirID++ : 0);
    SInt32 b = AddFolder(name, parentB, 2, existsB, existsB ? nextDirID++ : 0);
    Pair(a, b);
    return a;
  }
  // A file pair in a folder pair; side A's index. A date of 0 with present
  // false makes a placeholder.
  SInt32 AddFilePair(const char* name, SInt32 folderA, bool presentA, UInt32 dateA, bool presentB,
                     UInt32 dateB, UInt32 extraA = 0, UInt32 extraB = 0) {
    SInt32 folderB = Folder(folderA)->counterpart;
    SInt32 a = AddFileIn(name, folderA, kFileSideA, presentA, dateA, extraA);
    SInt32 b = AddFileIn(name, folderB, kFileSideB, presentB, dateB, extraB);
    File(a)->counterpart = b;
    File(b)->counterpart = a;
    return a;
  }
  SInt32 AddFileIn(const char* name, SInt32 folder, UInt32 side, bool present, UInt32 date,
                   UInt32 extra) {
    HFSUniStr255 n = Uni(name);
    SInt32 i = AddNewFile(folders, files, &n, folder, folder, nullptr, side);
    FileRecord* r = File(i);
    r->flags = side | (present ? UInt32(kFilePresent) : 0u) | extra;
    r->modDateLow = date;
    r->fileType = FourCC("TEXT");
    return i;
  }

  FolderRecord* Folder(SInt32 i) { return GetFolderRecord(folders, i, 0); }
  FileRecord* File(SInt32 i) { return GetFileRecord(files, i, 0); }
  SInt32 B(SInt32 fileA) { return File(fileA)->counterpart; }

  FolderArray* folders;
  FileArray* files;
  SInt32 topA = -1;
  SInt32 topB = -1;

 private:
  void Pair(SInt32 a, SInt32 b) {
    Folder(a)->counterpart = b;
    Folder(b)->counterpart = a;
  }
  UInt32 nextDirID = 1000;
};
