/*
 * Walks the mounted volumes to find the one that fits a stored name, creation date or volume ID.
 * The counting functions make one pass through a shared loop and report how many volumes fit; the
 * finding functions accept a count of exactly one. A nonzero volume ID is handed to FindVolumeByID
 * with no fallback to name or date, unless gFindVolumesByName makes FindUniVolume go by name. The
 * vRefNum output is written during the pass, so it means something only when the result is a
 * single match.
 */
#include "FindVolumes.h"

#include "DebugLog.h"
#include "EngineGlobals.h"
#include "Files.h"
#include "HFSUniUtils.h"
#include "TextUtils.h"
#include "VolumeID.h"

namespace {

// Calls `match` for every mounted volume until FSGetVolumeInfo fails.
template <typename F>
void ForEachVolume(F match) {
  // FSGetVolumeInfo numbers volumes from 1 and gives an error past the last one, which is the
  // normal way out of this loop.
  for (ItemCount index = 1;; ++index) {
    FSVolumeRefNum v = 0;
    FSVolumeInfo info{};
    HFSUniStr255 volName{};
    if (FSGetVolumeInfo(0, index, &v, kFSVolInfoCreateDate, &info, &volName, nullptr) != noErr) return;
    match(v, info.createDate.lowSeconds, volName);
  }
}

// A count followed, when it is above one, by a count by name only.
template <typename Count>
SInt32 CountThenByName(Count count) {
  // Two volumes with the same creation date count as 2 at first; if one of them has the wanted
  // name, the recount gives 1. A first count of 1 stands, so a lone match by date is accepted
  // under a different name.
  SInt32 n = count(false);
  if (n > 1) n = count(true);
  return n;
}

}  // namespace

SInt32 CountMatchingVolumes(const HFSUniStr255* name, UInt32 createDate, FSVolumeRefNum* vRefNum,
                            Boolean byNameOnly) {
  // With no match, *vRefNum keeps the caller's value.
  SInt32 matches = 0;
  ForEachVolume([&](FSVolumeRefNum v, UInt32 date, const HFSUniStr255& volName) {
    bool match = byNameOnly ? EqualUniStr(&volName, name, false)
                            : (date == createDate || EqualUniStr(&volName, name, false));
    if (match) {
      *vRefNum = v;
      ++matches;
    }
  });
  return matches;
}

SInt32 CountVolumesByUniName(HFSUniStr255* name, UInt32 createDate, FSVolumeRefNum* vRefNum,
                             Boolean byNameOnly) {
  // The match is held here until the pass is over, because name is also what later volumes are
  // compared with. With no match or several, name stays as given, so a recount by name still uses
  // the original.
  HFSUniStr255 single{};
  SInt32 matches = 0;
  ForEachVolume([&](FSVolumeRefNum v, UInt32 date, const HFSUniStr255& volName) {
    bool match = byNameOnly ? EqualUniStr(&volName, name, false)
                            : (date == createDate || EqualUniStr(&volName, name, false));
    if (match) {
      *vRefNum = v;
      CopyUniStr(&volName, &single);
      ++matches;
    }
  });
  if (matches == 1) CopyUniStr(&single, name);
  return matches;
}

// When a volume was matched by date alone, name comes back as the name it has now. The route by ID
// leaves name untouched.
Boolean FindVolumeByUniName(HFSUniStr255* name, UInt32 createDate, UInt32 volumeID,
                            FSVolumeRefNum* vRefNum) {
  if (volumeID != 0) return FindVolumeByID(volumeID, vRefNum);
  return CountThenByName([&](bool byName) {
           return CountVolumesByUniName(name, createDate, vRefNum, byName);
         }) == 1;
}

// The name buffer needs room for a full Str255, since the name copied back can be longer than the
// one passed in.
SInt32 CountVolumesByPName(StringPtr name, UInt32 createDate, FSVolumeRefNum* vRefNum,
                           Boolean byNameOnly) {
  Str255 single{};
  SInt32 matches = 0;
  ForEachVolume([&](FSVolumeRefNum v, UInt32 date, const HFSUniStr255& volName) {
    Str255 p;
    UniStrToPString(&volName, p);
    bool byName = EqualString(p, name, false, true);
    if (byNameOnly ? byName : (date == createDate || byName)) {
      *vRefNum = v;
      // Index 0 is the length byte, so a name of 3 characters copies 4 bytes.
      for (int i = 0; i <= p[0]; ++i) single[i] = p[i];
      ++matches;
    }
  });
  if (matches == 1)
    for (int i = 0; i <= single[0]; ++i) name[i] = single[i];
  return matches;
}

Boolean FindVolumeByPName(StringPtr name, UInt32 createDate, UInt32 volumeID,
                          FSVolumeRefNum* vRefNum) {
  if (volumeID != 0) return FindVolumeByID(volumeID, vRefNum);
  return CountThenByName([&](bool byName) {
           return CountVolumesByPName(name, createDate, vRefNum, byName);
         }) == 1;
}

Boolean FindUniVolume(const HFSUniStr255* name, UInt32 createDate, UInt32 volumeID,
                      FSVolumeRefNum* vRefNum) {
  bool logging = (gLoggingFlags.load(std::memory_order_relaxed) & kLogFindingADisk) != 0;
  if (gFindVolumesByName) {
    // The creation date and volume ID play no part in this mode, even when the ID is not 0.
    SInt32 n = CountMatchingVolumes(name, createDate, vRefNum, true);
    if (logging) {
      LogUniStrings(name, nullptr, nullptr);
      if (n == 1)
        LogMessage(kLogFindingADisk,
                   "HFSUniUtils:FindUniVolume: Found one volume by name only, name = '^v1', vRef = ^1.",
                   *vRefNum);
      else if (n == 0)
        LogMessage(kLogFindingADisk,
                   "HFSUniUtils:FindUniVolume: Found no volumes matching just name = '^v1'.");
      else
        LogMessage(kLogFindingADisk,
                   "HFSUniUtils:FindUniVolume: Found ^1 volumes by name only, name = '^v1' - there "
                   "must be only one match to successfully find the volume.",
                   n);
    }
    return n == 1;
  }
  if (volumeID != 0) {
    Boolean found = FindVolumeByID(volumeID, vRefNum);
    if (logging) {
      if (found)
        LogMessage(kLogFindingADisk,
                   "HFSUniUtils:FindUniVolume: Found volume with ID = ^u2, vRef = ^1.", *vRefNum,
                   volumeID);
      else
        LogMessage(kLogFindingADisk, "HFSUniUtils:FindUniVolume: Volume with ID = ^u1 not found.",
                   volumeID);
    }
    return found;
  }
  SInt32 n = CountMatchingVolumes(name, createDate, vRefNum, false);
  if (n > 1) {
    LogMessage(kLogFindingADisk, "HFSUniUtils:FindUniVolume: matches = ^1.", n);
    // If the recount finds nothing, *vRefNum still holds a volume from the first pass, but n is 0
    // and the result is false.
    n = CountMatchingVolumes(name, createDate, vRefNum, true);
  }
  LogUniStrings(name, nullptr, nullptr);
  LogMessage(kLogFindingADisk,
             "HFSUniUtils:FindUniVolume: Found volume name = '^v1', crDate = ^1, vol ID = ^u2, "
             "vRef = ^3.",
             createDate, volumeID, *vRefNum);
  return n == 1;
}
