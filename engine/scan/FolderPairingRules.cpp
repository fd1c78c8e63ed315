// The pure decision rules of the pairing: switches, date equality, the access
// test and the decision table.
#include <unistd.h>

#include <vector>

#include "FolderPairing.h"
#include "ToolboxWrappers.h"

std::atomic<UInt32> gDateSlackSeconds{0};

namespace {

constexpr OSType kTypeSymLink = FourCC("slnk");
constexpr OSType kCreatorRhapsody = FourCC("rhap");
constexpr OSType kTypeFXXX = FourCC("FXXX");

Boolean IsLater(const FileRecord* x, const FileRecord* y) {
  UTCDateTime a{x->modDateHigh, x->modDateLow, x->modDateFraction};
  UTCDateTime b{y->modDateHigh, y->modDateLow, y->modDateFraction};
  return IsUTCDateTimeLater(&a, &b);
}

Boolean Present(const FileRecord* r) { return (r->flags & kFilePresent) != 0; }

Boolean IsSymLink(const FileRecord* r) {
  return r->fileType == kTypeSymLink && r->creator == kCreatorRhapsody;
}

// The winner of a row whose rule is "later of the two" by direction.
PairWinner ByDirection(const PairingSwitches& sw, Boolean aLater) {
  switch (sw.direction) {
    case 0:
      return aLater ? kWinnerA : kWinnerB;
    case 1:
      return (sw.master || aLater) ? kWinnerA : kWinnerNone;
    case 2:
      return (sw.master || !aLater) ? kWinnerB : kWinnerNone;
    default:
      return kWinnerNone;
  }
}

// The present file of a pair with a placeholder, where the direction allows.
PairWinner PresentSide(const PairingSwitches& sw, Boolean aPresent, Boolean bPresent) {
  if (aPresent && !bPresent && (sw.direction == 0 || sw.direction == 1)) return kWinnerA;
  if (bPresent && !aPresent && (sw.direction == 0 || sw.direction == 2)) return kWinnerB;
  return kWinnerNone;
}

// Class bits of `mode` (POSIX) that apply to uid/gid: owner, group or other.
Boolean ClassAllows(UInt32 mode, UInt32 owner, UInt32 group, UInt32 uid, UInt32 gid,
                    UInt32 ownerBit, UInt32 groupBit, UInt32 otherBit) {
  if (uid == owner) return (mode & ownerBit) != 0;
  Boolean inGroup = (gid == group);
  if (!inGroup) {
    gid_t groups[256];
    int n = getgroups(256, groups);
    for (int i = 0; i < n && !inGroup; ++i) inGroup = (UInt32(groups[i]) == group);
  }
  if (inGroup) return (mode & groupBit) != 0;
  return (mode & otherBit) != 0;
}

}  // namespace

PairingSwitches DerivePairingSwitches(const FolderScanContext* context) {
  const DocWinInfo* d = context->docWinInfo;
  PairingSwitches sw{};
  sw.direction = SInt16(d->masterSide);
  sw.master = d->noMaster == 0;
  sw.syncKind = d->syncKind;
  sw.twoWay = sw.direction == 0 || d->syncKind == kSyncKindVerify;
  sw.deleteOnDestination = d->masterCopyFlag != 0 && sw.direction != 0 && sw.master;
  Boolean oneWay = sw.direction == 1 || sw.direction == 2;
  sw.compareEAs = d->extAttrMode == 0 && sw.master && oneWay;
  sw.compareACLs = d->aclMode == 2 && sw.master && oneWay;
  sw.copyOpenFiles = context->copyOpenFiles != 0;
  const ScanSettings& s = context->settings;
  sw.addOnly = s.addOnly;
  sw.directionReversed = d->directionReversed != 0;
  sw.existingItemsOnly = s.existingItemsOnly;
  sw.keepDestinationFolders = s.keepDestinationFolders;
  sw.checkAccess = s.checkAccess;
  sw.ignoreWholeHours = s.ignoreWholeHours;
  sw.multipleItems = d->syncMultipleItems != 0;
  sw.skipResourceForks = s.excludeRsrcForkFiles;
  sw.sysVersion = context->sysVersion;
  return sw;
}

Boolean CompareModDatesWith(const UTCDateTime* a, const UTCDateTime* b, UInt32 slack,
                            Boolean ignoreWholeHours) {
  if (slack == 0 && !ignoreWholeHours)
    return a->highSeconds == b->highSeconds && a->lowSeconds == b->lowSeconds;
  if (a->highSeconds != b->highSeconds) return false;
  UInt32 d = a->lowSeconds > b->lowSeconds ? a->lowSeconds - b->lowSeconds
                                           : b->lowSeconds - a->lowSeconds;
  if (!ignoreWholeHours) return d <= slack;
  if (d > 86400) return false;
  UInt32 r = d % 3600;
  return r == 0 || r <= slack || (slack > 0 && r > 3600 - slack);
}

Boolean CompareModDates(const UTCDateTime* a, const UTCDateTime* b, const DocWinInfo* document) {
  return CompareModDatesWith(a, b, gDateSlackSeconds.load(std::memory_order_relaxed),
                             document && document->compareByte2 != 0);
}

Boolean UserCanCopy(const FileRecord* source, const FileRecord* destination, UInt32 uid,
                    UInt32 gid) {
  if (uid == 0) return true;
  UInt32 sMode = (source->flags & kFileModeMask) >> 16;
  if (!ClassAllows(sMode, source->ownerID, source->groupID, uid, gid, 0400, 040, 004))
    return false;
  if (!destination) return true;
  UInt32 dMode = (destination->flags & kFileModeMask) >> 16;
  return ClassAllows(dMode, destination->ownerID, destination->groupID, uid, gid, 0200, 020, 002);
}

Boolean PairItemsDiffer(const PairingSwitches& sw, const FileRecord* a, const FileRecord* b) {
  if (!Present(a) || !Present(b)) return false;
  if (IsSymLink(a) != IsSymLink(b)) return true;
  if (a->dataSize != b->dataSize) return true;
  // A copy made without resource forks never has one, and the alias pass
  // rewrites the alias record in a copied alias's resource fork.
  Boolean bothAliases = (a->flags & kFileAlias) && (b->flags & kFileAlias);
  if (!sw.skipResourceForks && !bothAliases && a->rsrcSize != b->rsrcSize) return true;
  // 0: the link's text was not read; its size is all there is to go by.
  return IsSymLink(a) && a->linkChecksum != 0 && b->linkChecksum != 0 &&
         a->linkChecksum != b->linkChecksum;
}

PairWinner DecideFilePair(const PairingSwitches& sw, const FileRecord* a, const FileRecord* b,
                          Boolean aDeleteMarked, Boolean bDeleteMarked) {
  if (aDeleteMarked || bDeleteMarked) return kWinnerNone;  // row 1
  Boolean aPresent = Present(a), bPresent = Present(b);
  if (sw.addOnly) return PresentSide(sw, aPresent, bPresent);  // row 2
  if (sw.sysVersion < 0x1060 && a->fileType == kTypeSymLink && a->creator == kCreatorRhapsody) {
    // rows 3a and 3b: symbolic links decided by their link checksums
    if (aPresent && bPresent) {
      if (a->linkChecksum != 0 && b->linkChecksum != 0 && a->linkChecksum != b->linkChecksum)
        return ByDirection(sw, IsLater(a, b));
      return kWinnerNone;
    }
    if (aPresent && a->linkChecksum != 0) return PresentSide(sw, true, false);
    if (bPresent && b->linkChecksum != 0) return PresentSide(sw, false, true);
    return kWinnerNone;
  }
  UTCDateTime da{a->modDateHigh, a->modDateLow, 0}, db{b->modDateHigh, b->modDateLow, 0};
  Boolean sameDates =
      !sw.directionReversed &&
      CompareModDatesWith(&da, &db, gDateSlackSeconds.load(std::memory_order_relaxed),
                          sw.ignoreWholeHours);
  // row 4, except for two different items: their dates tell nothing
  if (sameDates && !PairItemsDiffer(sw, a, b)) return kWinnerNone;
  if (a->fileType == kTypeFXXX) return sw.direction == 2 ? kWinnerB : kWinnerNone;  // row 5
  if (b->fileType == kTypeFXXX) return sw.direction == 1 ? kWinnerA : kWinnerNone;  // row 6
  if (sameDates) {
    // Neither is newer. A one-way run makes the destination its source's
    // copy, master or not; a two-way run has no side to believe, and
    // replacing either would lose the other's contents unseen.
    if (sw.direction == 1) return kWinnerA;
    if (sw.direction == 2) return kWinnerB;
    return sw.direction == 0 ? kWinnerUndecided : kWinnerNone;
  }
  return ByDirection(sw, IsLater(a, b));  // row 7
}
