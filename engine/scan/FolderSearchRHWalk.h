// The walk's own state and steps, shared by the walk's sources only.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "AttrChecksum.h"
#include "FolderSearchRH.h"

// Opens the iterators of the folders next in a walk's queue, and reads their
// first batch, on threads of its own (two), while the walk handles the folder
// before them: the walk's own thread then mostly finds each folder's items
// read. The walk asks for the folders at the head of its queue (in queue
// order) and takes each one's iterator when it reaches the folder; whatever
// went wrong ahead (no thread, an open that failed) leaves the walk to open
// the folder itself, so its errors and logs are those of the walk's own open.
// A folder read ahead is listed a little earlier than the walk reaches it, as
// any listing is a moment's view of the folder.
//
// Used by the walk's thread only; the helper threads touch the slots under
// `mutex_`, and each the one slot it opens until it marks it done.
class FolderReadAhead {
 public:
  // `batchItems`: the walk's batch size (the items read ahead per folder).
  explicit FolderReadAhead(ItemCount batchItems);
  ~FolderReadAhead();  // stops the threads; closes the iterators never taken
  FolderReadAhead(const FolderReadAhead&) = delete;
  FolderReadAhead& operator=(const FolderReadAhead&) = delete;

  // Asks for the folders at the head of `queue` not asked for yet, so that
  // up to kFoldersAhead are open or being opened.
  void AskAhead(ScanFolderQueue* queue);
  // Called with an entry just taken from the queue that was asked for: true
  // with *iterator (the caller's to close) when its folder was opened and
  // its first batch read ahead; false when the caller must open it itself.
  [[nodiscard]] bool Take(const FSRef& ref, FSIterator* iterator);

 private:
  struct Slot {
    FSRef ref{};                  // the folder
    FSIterator iterator = nullptr;  // opened and read ahead (when done without error)
    bool done = false;            // the helper is finished with it
  };
  static constexpr size_t kFoldersAhead = 16;  // open iterators at most (one descriptor each)
  // Helper threads at most (one fewer than the cores): the system calls of a
  // folder take a helper two to three times as long as the walk's own thread
  // takes for its items, so three keep ahead of it.
  static constexpr size_t kMaxHelpers = 3;

  bool StartHelpers();  // true when at least one runs (tried once)
  // Closes every iterator opened ahead and forgets every slot (their entries
  // are then opened by the walk itself). `lock` holds mutex_.
  void DropSlots(std::unique_lock<std::mutex>& lock);
  void Run();
  void Open(Slot* slot) const;

  const ItemCount batchItems_;
  std::mutex mutex_;
  std::condition_variable wake_;     // the helpers: a slot was asked for, or stop
  std::condition_variable doneCv_;   // the walk: a slot is done
  std::deque<std::unique_ptr<Slot>> slots_;  // asked for, in queue order (under mutex_)
  size_t started_ = 0;               // slots_ the helpers have taken up, the first ones
                                     // (under mutex_)
  bool stop_ = false;                // the walk is over (under mutex_)
  size_t helpersIdle_ = 0;           // helpers waiting on wake_ (under mutex_)
  bool walkWaiting_ = false;         // the walk waits on doneCv_ (under mutex_)
  std::vector<std::thread> helpers_;  // those that could be started (walk's thread only)
  bool startTried_ = false;          // StartHelpers ran (walk's thread only)
};

// One walk's working state (lives inside one SearchFolder call).
struct WalkState {
  ScanFolderQueue queue;           // folders still to read
  BulkCatalogBuffer* bulk;         // one batch of catalog items (owned by SearchFolder)
  SInt16 side;                     // 1 A, 2 B
  Boolean resolveAliases;          // follow alias files (cleared after the first folder with
                                   // resolveTopAliasesOnly)
  Boolean resolveTopAliasesOnly;   // only the first folder read resolves aliases
  AttrChecksumBuffers* crc;        // checksum scratch (owned by SearchFolder)
  SInt32 hourOffset;               // seconds added to every file's modification date
  HFSUniStr255 tempBase;           // base of the copy engine's temporary names
  FolderReadAhead* ahead;          // opens queued folders ahead; null: none (owned by
                                   // SearchFolder)
  // The folder being read.
  FSVolumeRefNum vRefNum;          // its volume
  SInt16 depth;                    // its depth
  SInt32 parentIndex;              // its parent's record
  SInt32 folderIndex;              // its own record
  Boolean skipFiles;               // EntrySkipFiles
  Boolean noDepth;                 // its subfolders are not read
  Boolean includeSubFolders;       // EntryIncludeSubFolders
  Boolean archiveFolder;           // EntryArchiveFolder
  UInt16 nodeFlags;                // its node flags, when catalogKnown
  Boolean catalogKnown;            // nodeFlags and the Finder flags came with the entry
  // The item being handled.
  SInt32 batchItem;                // its index in the iterator's current batch, -1 when
                                   // the ref handled is not the batch's own (an alias target)
};

// The extended-attribute and ACL checksums of a walked folder or file.
void SetFolderChecksums(FolderScanContext* context, WalkState* walk, SInt32 folderIndex,
                        const FSRef* ref);
void SetFileChecksums(FolderScanContext* context, WalkState* walk, SInt32 fileIndex,
                      const FSRef* ref, const FSCatalogInfo* info);

// Step 12 for one queued folder: false ends the walk with false.
[[nodiscard]] bool ReadQueuedFolder(FolderScanContext* context, WalkState* walk);
// The multiple-items start in place of the top entry (disposes `top`).
[[nodiscard]] bool StartMultipleItemsWalk(FolderScanContext* context, WalkState* walk,
                                          ScanFolderEntry* top);
