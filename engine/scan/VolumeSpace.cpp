// The space estimate of a scan's result.
#include "FileArray.h"
#include "FolderArray.h"
#include "VolumeInfo.h"

namespace {

// Each side's figures while the estimate runs; both sides are side A when
// they share one volume.
struct SpaceTally {
  bool shared = false;
  UInt32 blockSize[2] = {1024, 1024};
  UInt64 freeBlocks[2] = {0, 0};
  UInt64 needed[2] = {0, 0};
  bool notEnough = false;
  int Side(int s) const { return shared ? 0 : s; }
};

// Adds (sign > 0) or removes the fork's blocks on a side; removal stops at 0.
void AddBlocksToSide(SpaceTally* t, UInt64 forkSize, int side, int sign) {
  int s = t->Side(side);
  UInt64 bs = t->blockSize[s] ? t->blockSize[s] : 1024;
  UInt64 blocks = (forkSize + bs - 1) / bs;
  if (sign > 0)
    t->needed[s] += blocks;
  else
    t->needed[s] = t->needed[s] > blocks ? t->needed[s] - blocks : 0;
}

// Compared once a file's whole change is counted, so that a replacement
// whose new file is counted before its old one is removed raises no alarm.
void CheckSides(SpaceTally* t) {
  for (int s = 0; s < 2; ++s)
    if (t->needed[s] > t->freeBlocks[s]) t->notEnough = true;
}

int SideOf(const FileRecord* r) { return (r->flags & kFileSideA) ? 0 : 1; }

}  // namespace

void EstimateSpaceNeeded(FileArray* files, FolderArray* folders) {
  FolderArrayHeader* fh = FolderHeader(folders);
  SpaceTally t;
  t.shared = fh->sides[0].vRefNum == fh->sides[1].vRefNum;
  for (int s = 0; s < 2; ++s) {
    t.blockSize[s] = fh->sides[s].blockSize;
    t.freeBlocks[s] = fh->sides[s].freeBlocks;
  }
  SInt32 count = 0;
  UInt64 bytes = 0;
  SInt32 n = FileHeader(files)->filledFileEntries;
  for (SInt32 i = 0; i < n; ++i) {
    const FileRecord* r = GetFileRecord(files, i, -2301);
    if (r->flags & kFileCopy) {
      ++count;
      bytes += r->dataSize + r->rsrcSize;
      int destination = 1 - SideOf(r);
      AddBlocksToSide(&t, r->dataSize, destination, 1);
      AddBlocksToSide(&t, r->rsrcSize, destination, 1);
      if (r->counterpart >= 0) {
        const FileRecord* c = GetFileRecord(files, r->counterpart, -2302);
        if (c->flags & kFilePresent) {
          AddBlocksToSide(&t, c->dataSize, SideOf(c), -1);
          AddBlocksToSide(&t, c->rsrcSize, SideOf(c), -1);
        }
      }
      CheckSides(&t);
    }
    r = GetFileRecord(files, i, -2303);
    if (r->flags & kFileDelete) {
      AddBlocksToSide(&t, r->dataSize, SideOf(r), -1);
      AddBlocksToSide(&t, r->rsrcSize, SideOf(r), -1);
    }
  }
  FileHeader(files)->filesToCopy = count;
  FileHeader(files)->bytesToCopy = bytes;
  fh = FolderHeader(folders);
  fh->sides[0].neededBlocks = t.needed[0];
  fh->sides[1].neededBlocks = t.needed[1];
  fh->notEnoughSpace = t.notEnough ? 1 : 0;
}
