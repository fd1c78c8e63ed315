// What catalog information needs beyond lstat, gathered once per item so that
// the iterator can supply it from its own listing. File Manager sources only.
#pragma once

#include <ctime>
#include <string>

#include "FilesInternal.h"

// Which of the store's attributes an item has (from one listxattr).
struct ItemXattrFacts {
  bool hasFinderInfo = false;  // user.com.apple.FinderInfo present
  bool hasCreateDate = false;  // a stored creation date
  bool hasBackupDate = false;  // a stored backup date
  bool hasLockAttr = false;    // the lock attribute
  bool hasSidecar = false;     // a "._name" sidecar beside it (the store then decides)
  bool listed = false;         // the attribute list was read (the fields above are known)
  bool hasUserXattr = false;   // some attribute in the user namespace (the store's or another)
  bool hasListedXattr = false; // one of them not the store's own bookkeeping ("user.talvane.*")
};

// What statx adds to lstat.
struct ItemStatxFacts {
  bool immutable = false;   // the immutable flag (a lock)
  bool haveBirth = false;   // birth is valid
  struct timespec birth{};  // birth time
};

// Lists the item's attributes; sidecarKnown says whether hasSidecar is already
// known (the iterator saw the folder's names), else it is looked up. `st`:
// the item's lstat, read before (null: none); the list is then handed to the
// metadata store for the thread's next listing of the item.
void GatherXattrFacts(const std::string& path, bool sidecarKnown, bool hasSidecar,
                      ItemXattrFacts* facts, const struct stat* st = nullptr);
// The same for the item `leaf` in the open folder dirFd (path names it too).
void GatherXattrFactsAt(int dirFd, const char* leaf, const std::string& path, bool sidecarKnown,
                        bool hasSidecar, ItemXattrFacts* facts, const struct stat* st = nullptr);
ItemStatxFacts StatxFactsForPath(const std::string& path, bool wantBirth);
[[nodiscard]] OSErr FillCatalogInfoWithFacts(const ResolvedItem& item, const ItemStatxFacts& sx,
                                             const ItemXattrFacts& facts,
                                             FSCatalogInfoBitmap whichInfo, FSCatalogInfo* info);
// The FSSpec of a resolved item (name in MacRoman, cut to 63 bytes).
[[nodiscard]] OSErr MakeSpecForItem(const ResolvedItem& item, FSSpec* spec);
