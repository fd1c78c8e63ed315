// The queue of a verify-only run: every folder of side A's tree with its
// counterpart, breadth first, and every file of each folder with its
// counterpart, built into a new verify context that is then started.
//
// Threads: runs on the caller's thread; the arrays are that thread's alone
// until the verify task is started.
#pragma once

#include <vector>

#include "MacTypes.h"

struct FolderArray;
struct FileArray;
struct CopyJob;
struct MPQueue;
struct MPVerifyContext;

// A first-in first-out list of folder indexes.
struct IndexFIFO {
  SInt32 count;                // write position
  SInt32 readPosition;         // read position
  SInt32 capacity;             // entries allocated (1,024 at first)
  std::vector<SInt32> items;   // the folder indexes
};

inline constexpr SInt32 kIndexFIFOGrowth = 1024;

void InitIndexFIFO(IndexFIFO* fifo);
void DisposeIndexFIFO(IndexFIFO* fifo);
// Appends an index; memFullErr when the list cannot grow.
[[nodiscard]] OSErr PushIndex(IndexFIFO* fifo, SInt32 value);
// The oldest index, or -1 when none is waiting.
[[nodiscard]] SInt32 PopIndex(IndexFIFO* fifo);

// Builds the queue in a new verify context and starts it; the context, or
// NULL when anything failed (nothing then runs).
[[nodiscard]] MPVerifyContext* QueueFilesToVerifyLocal(FolderArray* folders, FileArray* files,
                                                       CopyJob* job, UInt32 verifySettings1,
                                                       UInt32 verifySettings2, SInt32 sysVersionNo);
// Queues every folder and file of side A's tree, breadth first from folder 0.
[[nodiscard]] OSErr QueueVerifyFiles(MPVerifyContext* context, MPQueue* queue, CopyJob* job,
                                     FolderArray* folders, FileArray* files);
