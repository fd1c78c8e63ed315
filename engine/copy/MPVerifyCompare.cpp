// The verify comparisons of a file pair or a folder pair: which checks run
// under which switch, and the sync-log lines of every difference.
// Everything here runs on VerifyTask.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "Aliases.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "FolderArray.h"
#include "FolderPath.h"
#include "FormatUtils.h"
#include "HFSUniUtils.h"
#include "LogRH.h"
#include "MPVerify.h"
#include "MacErrors.h"

namespace {

// The catalog info keeps the permissions as a plain array, so the bytes are copied into the typed
// struct instead of casting the pointer, which could break the aliasing rules. The result is a
// copy: changing it does not touch `info`.
FSPermissionInfo Perms(const FSCatalogInfo& info) {
  FSPermissionInfo p;
  std::memcpy(&p, info.permissions, sizeof p);
  return p;
}

// The type is taken from the first four bytes of the Finder info and the creator from the next
// four. memcpy keeps the read valid whatever the alignment of the byte array.
OSType FinderType(const FSCatalogInfo& info) {
  OSType t;
  std::memcpy(&t, info.finderInfo, sizeof t);
  return t;
}

OSType FinderCreator(const FSCatalogInfo& info) {
  OSType t;
  std::memcpy(&t, info.finderInfo + 4, sizeof t);
  return t;
}


// The user (kind 1) or group (kind 2) name of an ID; "unknown - error N" on failure.
void MapIDToName(UInt32 id, int kind, const char* failure, HFSUniStr255* out) {
  // The name found by the lookup points into this buffer, so the buffer has to stay in scope until
  // the text has been converted.
  char buffer[4096];
  const char* name = nullptr;
  int err;
  if (kind == 1) {
    passwd pw;
    passwd* found = nullptr;
    // The _r lookups return 0 with a null `found` when the ID has no entry, so success is judged
    // by `found` and not by the return value alone.
    err = getpwuid_r(id, &pw, buffer, sizeof buffer, &found);
    if (found) name = pw.pw_name;
  } else {
    group gr;
    group* found = nullptr;
    err = getgrgid_r(id, &gr, buffer, sizeof buffer, &found);
    if (found) name = gr.gr_name;
  }
  if (name != nullptr) {
    UTF8ToUniStr(name, out);
    return;
  }
  // An ID without an entry comes here with err 0 and is reported as fnfErr, giving the text
  // "unknown - error -43". The caller gets a usable string either way, and the numeric ID is
  // logged beside it.
  const OSErr code = err != 0 ? MacErrorFromErrno(err) : OSErr(fnfErr);
  LogMessage(kLogClassError, failure, code, id);
  char text[64];
  std::snprintf(text, sizeof text, "unknown - error %d", int(code));
  UTF8ToUniStr(text, out);
}

// Creation date text: short date and short time.
void CreateDateText(const UTCDateTime& d, HFSUniStr255* out) { UTCDateTimeToUniString(0, &d, out); }

// Modification date text in local time: short date, a space, medium time.
void ModDateText(const UTCDateTime& d, HFSUniStr255* out) {
  UInt32 local = d.lowSeconds;
  // If the conversion to local time fails, the value is set back to the UTC seconds, so the log
  // shows the UTC time instead of an undefined one.
  if (ConvertUTCToLocalTime(d.lowSeconds, &local) != noErr) local = d.lowSeconds;
  Str255 text;
  SecondsToDateTimePString(local, text, false);
  PStringToUniStr(text, out);
}

// A difference of an attribute: counted, paths logged, first phrase with the name.
void LogFileDifference(MPVerifyContext* c, SInt16 phrase, bool attribute) {
  // itemMismatch has to be set before the caller reaches EndItemAfterDifference or
  // NextCompareStep, because both read it to decide whether the item ends here.
  if (attribute) c->itemMismatch = 1;
  CountFileMismatch(c);
  LogVerifyFolderPaths(c);
  LogVerifyPhrase(phrase, 0, 0, &c->nameA, nullptr, nullptr);
}

// Called after a difference has been logged. True means that the next state is already chosen and
// the caller must return at once; going on would log more differences for an item that was to stop
// at its first. False lets the remaining checks of the same step run.
bool EndItemAfterDifference(MPVerifyContext* c) {
  if (c->itemMismatch && c->stopItemAtFirstDiff) {
    NextCompareStep(c);
    return true;
  }
  return false;
}

// Reads one side's catalog information into the context. On failure it posts the verify error
// itself, naming the item by parent folder and name, so the caller just tests *err and returns.
void ReadCatInfo(MPVerifyContext* c, bool sideA, const char* failure, OSErr* err) {
  *err = FSGetCatalogInfo(sideA ? &c->refA : &c->refB, kFSCatInfoGettableInfo,
                          sideA ? &c->catInfoA : &c->catInfoB, nullptr, nullptr, nullptr);
  if (*err != noErr) {
    LogUniStrings(sideA ? &c->nameA : &c->nameB, nullptr, nullptr);
    LogMessage(kLogClassError, failure, *err);
    SetVerifyError(c, *err, kVerifyErrCatInfo, sideA ? &c->parentRefA : &c->parentRefB,
                   sideA ? &c->nameA : &c->nameB);
  }
}

}  // namespace

// Counts files, not differences: the latch lets the first difference through and ignores later
// ones, so a file that differs in owner, mode and size adds 1. DoStartVerifyingFile clears the
// latch for the next file.
void CountFileMismatch(MPVerifyContext* c) {
  if (c->fileMismatchCounted) return;
  c->filesMismatched += 1;
  c->fileMismatchCounted = 1;
}

// The same latch for folders, cleared by DoStartVerifyingFolder.
void CountFolderMismatch(MPVerifyContext* c) {
  if (c->folderMismatchCounted) return;
  c->foldersMismatched += 1;
  c->folderMismatchCounted = 1;
}

// First step of a file pair. It clears what the previous item left behind, finds both files, reads
// their catalog information and publishes side A in the status fields. A comparable pair goes on
// through NextCompareStep; a missing file or an alias paired with a non-alias is logged as a
// difference and ends the item; other failures post a verify error and return.
void DoStartVerifyingFile(MPVerifyContext* c) {
  bool missingA = (c->opWord & OP_FIRST_MISSING) != 0;
  bool missingB = (c->opWord & OP_SECOND_MISSING) != 0;
  if (!c->headerLogged) {
    LogVerifyPhrase(118, 0, 0, nullptr, nullptr, nullptr);
    c->headerLogged = 1;
  }
  c->fileMismatchCounted = 0;
  c->itemMismatch = 0;
  c->bytesInA = c->bytesInB = 0;
  c->offsetA = c->offsetB = 0;
  c->isSymlink = 0;
  c->isAliasA = c->isAliasB = 0;
  c->forkIterA = CatPositionRec{};
  c->forkIterB = CatPositionRec{};
  // The size is marked as pending but starts at 0, so a file that turns out to be missing on one
  // side carries no bytes into the total.
  c->itemBytesPending = 1;
  c->itemSize = 0;
  // An empty name for side B means that both sides have the same name. Filling it in here lets the
  // lookup and the error reports below use nameB directly.
  if (c->nameB.length == 0) c->nameB = c->nameA;
  // With vRefNumB 0, parentIDB is a folder index and not a directory ID, so side B's folder must
  // be resolved through its record before the file can be looked up in it.
  if (c->vRefNumB == 0) {
    FolderRecord* r = mpvGetFolderPtr(c, c->parentIDB, -702);
    if (r == nullptr) {
      LogMessage(kLogClassError, "MPVerify:DoStartVerifyingFile: 'mpvGetFolderPtr' returned NULL!");
      SetVerifyError(c, -3, kVerifyErrFolderMissing, nullptr, nullptr);
      return;
    }
    c->pathB.folderIndex = c->parentIDB;
    if (r->exists) {
      c->parentRefB = r->ref;
    } else {
      // A destination folder that does not exist cannot hold the file, so side B counts as missing
      // without a lookup. The FSRef is cleared so that the previous item's folder is not left in
      // it.
      missingB = true;
      std::memset(&c->parentRefB, 0, sizeof c->parentRefB);
    }
  }
  // Zero means that no difference has been found yet; otherwise this is the log phrase that ends
  // the item: 87 when side A is missing, 88 when side B is, 125 when just one side is an alias
  // file. If both are flagged missing, 87 is logged.
  SInt16 phrase = 0;
  if (missingA) {
    phrase = 87;
  } else if (missingB) {
    phrase = 88;
  } else {
    OSErr err = FSMakeFSRefUnicode(&c->parentRefA, c->nameA.length, c->nameA.unicode, 0, &c->refA);
    // A file that is not there is a result of the comparison and gets logged; any other error
    // means that the comparison could not be made and is posted for the caller's thread.
    if (err == fnfErr) {
      phrase = 87;
    } else if (err != noErr) {
      LogMessage(kLogClassError, "MPVerify:DoStartVerifyingFile: ERROR ^1, couldn't get file A's FSRef!", err);
      SetVerifyError(c, err, kVerifyErrMakeRef, &c->parentRefA, &c->nameA);
      return;
    }
    if (phrase == 0) {
      err = FSMakeFSRefUnicode(&c->parentRefB, c->nameB.length, c->nameB.unicode, 0, &c->refB);
      if (err == fnfErr) {
        phrase = 88;
      } else if (err != noErr) {
        LogMessage(kLogClassError, "MPVerify:DoStartVerifyingFile: ERROR ^1, couldn't get file B's FSRef!", err);
        SetVerifyError(c, err, kVerifyErrMakeRef, &c->parentRefB, &c->nameB);
        return;
      }
    }
    if (phrase == 0) {
      ReadCatInfo(c, true, "MPVerify:DoStartVerifyingFile: ERROR ^1, couldn't get file A (^v1) catalog info!", &err);
      if (err != noErr) return;
      ReadCatInfo(c, false, "MPVerify:DoStartVerifyingFile: ERROR ^1, couldn't get file B (^v1) catalog info!", &err);
      if (err != noErr) return;
      // The status fields are shared with the polling thread, so they change together inside the
      // region and a poll cannot pair one file's name with another's size. The wait is limited to
      // 1000 ms.
      if (!MPEnterCriticalRegion(c->verifyRegion, 1000)) {
        c->verifyAction = VERIFYING_ACTION;
        c->verifyItemSize = c->catInfoA.dataLogicalSize + c->catInfoA.rsrcLogicalSize;
        c->verifyItemModDate = c->catInfoA.contentModDate;
        c->verifyItemName = c->nameA;
        c->verifyItemIndex += 1;
        c->itemSize = c->verifyItemSize;
        if (MPExitCriticalRegion(c->verifyRegion) != noErr)
          LogMessage(kLogClassError, "MPVerify:DoStartVerifyingFile: ERROR from 'MPExitCriticalRegion' !");
      } else {
        LogMessage(kLogClassError, "MPVerify:DoStartVerifyingFile: ERROR from 'MPEnterCriticalRegion' !");
        // Without the region the shared fields are left alone and the poll keeps showing the
        // previous file. The size is computed from the task's own catalog data, so the byte total
        // still counts this file.
        c->itemSize = c->catInfoA.dataLogicalSize + c->catInfoA.rsrcLogicalSize;
      }
      // Side A's codes are tested if its creator is the symbolic link creator, otherwise side B's.
      // A link on either side can thus mark the whole pair, and NextCompareStep then skips the
      // owner, mode and catalog checks.
      const FSCatalogInfo& link = FinderCreator(c->catInfoA) == kSymLinkCreator ? c->catInfoA : c->catInfoB;
      c->isSymlink = FinderCreator(link) == kSymLinkCreator && FinderType(link) == kSymLinkFileType;
      if (c->isSymlink) {
        NextCompareStep(c);
        return;
      }
      Boolean aliasA = false, aliasB = false, folder = false;
      const OSErr errA = FSIsAliasFile(&c->refA, &aliasA, &folder);
      const OSErr errB = FSIsAliasFile(&c->refB, &aliasB, &folder);
      c->isAliasA = aliasA;
      c->isAliasB = aliasB;
      // If either alias test fails, the pair is compared like an ordinary one; a difference in
      // kind is reported only when both answers are reliable.
      if (errA != noErr || errB != noErr || aliasA == aliasB) {
        NextCompareStep(c);
        return;
      }
      phrase = 125;
    }
  }
  // Reached with a nonzero phrase. The file is counted as mismatched, but itemMismatch stays 0,
  // since this is not an attribute difference. The folder paths are written first so that the name
  // stands below the folders it belongs to.
  CountFileMismatch(c);
  LogVerifyFolderPaths(c);
  LogVerifyPhrase(phrase, 0, 0, &c->nameA, nullptr, nullptr);
  c->verifyState = kVerifyStateNextOp;
}

// Picks the next state of a file pair by walking the states from owners (3) to fork lists (6) and
// stopping at the first one whose switch is on. Example: from state 1 with owners and modes off
// and the catalog step on, 3 and 4 are passed over and 5 is chosen. The loop relies on the numeric
// order of the states, so renumbering them changes the order of the checks.
void NextCompareStep(MPVerifyContext* c) {
  if (c->verifyState >= kVerifyStateForksDone) {
    c->verifyState = kVerifyStateNextOp;
    return;
  }
  // This is where an item set to stop at its first difference really ends, so a step with a single
  // check, such as the modes, can call this function without testing the switch itself.
  if (c->itemMismatch && c->stopItemAtFirstDiff) {
    c->verifyState = kVerifyStateNextOp;
    return;
  }
  SInt32 s = c->verifyState <= kVerifyStateThisOp ? kVerifyStateUidGid : c->verifyState + 1;
  for (; s <= kVerifyStateForkLists; ++s) {
    if (s == kVerifyStateUidGid && c->cmpOwners && !c->isSymlink) break;
    if (s == kVerifyStateModes && c->cmpModes && !c->isSymlink) break;
    if (s == kVerifyStateCatInfo && c->cmpCatalog && !c->isSymlink) break;
    if (s == kVerifyStateForkLists) {
      // An alias file's forks are left out unless asked for. Leaving the loop with state 2 ends
      // the item even if fork comparison is on.
      if (c->isAliasA && !c->cmpAliasForks) {
        s = kVerifyStateNextOp;
        break;
      }
      if (c->cmpForks) break;
    }
  }
  // The loop runs past 6 when no remaining check is enabled; the item is then finished. The same
  // happens when the step just done was 6 or later, since the loop body is not entered.
  c->verifyState = s > kVerifyStateForkLists ? kVerifyStateNextOp : s;
}

// The numeric IDs decide; the names are looked up just for the log. Two IDs whose names cannot be
// resolved therefore still compare correctly.
void DoCompareFileUID_GID(MPVerifyContext* c) {
  const FSPermissionInfo a = Perms(c->catInfoA), b = Perms(c->catInfoB);
  if (a.userID != b.userID) {
    c->itemMismatch = 1;
    HFSUniStr255 na, nb;
    MapIDToName(a.userID, 1, "MPVerify:DoCompareFileUID_GID: Error ^1, can't convert file A UID = ^2 into name!", &na);
    MapIDToName(b.userID, 1, "MPVerify:DoCompareFileUID_GID: Error ^1, can't convert file B UID = ^2 into name!", &nb);
    LogFileDifference(c, 92, true);
    LogVerifyPhrase(93, a.userID, b.userID, &na, &nb, nullptr);
    if (EndItemAfterDifference(c)) return;
  }
  if (a.groupID != b.groupID) {
    HFSUniStr255 na, nb;
    MapIDToName(a.groupID, 2, "MPVerify:DoCompareFileUID_GID: Error ^1, can't convert file A GID = ^2 into name!", &na);
    MapIDToName(b.groupID, 2, "MPVerify:DoCompareFileUID_GID: Error ^1, can't convert file B GID = ^2 into name!", &nb);
    LogFileDifference(c, 94, true);
    LogVerifyPhrase(95, a.groupID, b.groupID, &na, &nb, nullptr);
    if (EndItemAfterDifference(c)) return;
  }
  NextCompareStep(c);
}

void DoCompareFileModes(MPVerifyContext* c) {
  const UInt16 ma = Perms(c->catInfoA).mode, mb = Perms(c->catInfoB).mode;
  // Without the all-bits switch, differences outside 0x9FF are ignored: 0x81A4 and 0x85A4 both
  // mask to 0x1A4 and count as equal. The log lines show the full modes, not the masked ones.
  const UInt16 mask = c->cmpAllModeBits ? 0xFFFF : 0x9FF;
  if ((ma & mask) != (mb & mask)) {
    HFSUniStr255 ta, tb;
    FormatModeText(ma, &ta);
    FormatModeText(mb, &tb);
    LogFileDifference(c, c->cmpAllModeBits ? 98 : 96, true);
    LogVerifyPhrase(c->cmpAllModeBits ? 99 : 97, ma, mb, &ta, &tb, nullptr);
  }
  NextCompareStep(c);
}

// Checks creator, type, creation date, modification date, data size and resource size in that
// order. After each difference the item may end at once; otherwise the checks go on and one file
// can produce several pairs of log lines. The text buffers are reused, so each pair must be logged
// before the next is formatted.
void DoCompareFileCatInfo(MPVerifyContext* c) {
  const FSCatalogInfo& a = c->catInfoA;
  const FSCatalogInfo& b = c->catInfoB;
  HFSUniStr255 ta, tb;
  if (c->cmpTypeCreator) {
    if (FinderCreator(a) != FinderCreator(b)) {
      FormatFinderCodeText(FinderCreator(a), &ta);
      FormatFinderCodeText(FinderCreator(b), &tb);
      LogFileDifference(c, 100, true);
      LogVerifyPhrase(101, 0, 0, &ta, &tb, nullptr);
      if (EndItemAfterDifference(c)) return;
    }
    if (FinderType(a) != FinderType(b)) {
      FormatFinderCodeText(FinderType(a), &ta);
      FormatFinderCodeText(FinderType(b), &tb);
      LogFileDifference(c, 102, true);
      LogVerifyPhrase(103, 0, 0, &ta, &tb, nullptr);
      if (EndItemAfterDifference(c)) return;
    }
  }
  if (c->cmpDates) {
    if (!DatesEqual(c, &a.createDate, &b.createDate)) {
      CreateDateText(a.createDate, &ta);
      CreateDateText(b.createDate, &tb);
      LogFileDifference(c, 104, true);
      LogVerifyPhrase(105, 0, 0, &ta, &tb, nullptr);
      if (EndItemAfterDifference(c)) return;
    }
    if (!DatesEqual(c, &a.contentModDate, &b.contentModDate)) {
      ModDateText(a.contentModDate, &ta);
      ModDateText(b.contentModDate, &tb);
      LogFileDifference(c, 106, true);
      LogVerifyPhrase(107, 0, 0, &ta, &tb, nullptr);
      if (EndItemAfterDifference(c)) return;
    }
  }
  if (c->cmpSizes) {
    if (a.dataLogicalSize != b.dataLogicalSize) {
      FormatSizeWithHex(a.dataLogicalSize, &ta);
      FormatSizeWithHex(b.dataLogicalSize, &tb);
      LogFileDifference(c, 108, true);
      LogVerifyPhrase(109, 0, 0, &ta, &tb, nullptr);
      if (EndItemAfterDifference(c)) return;
    }
    // A differing resource fork size of an alias file is passed over unless alias forks are
    // compared, in line with NextCompareStep, which skips those forks altogether.
    if (a.rsrcLogicalSize != b.rsrcLogicalSize && (c->cmpAliasForks || !c->isAliasA)) {
      FormatSizeWithHex(a.rsrcLogicalSize, &ta);
      FormatSizeWithHex(b.rsrcLogicalSize, &tb);
      LogFileDifference(c, 110, true);
      LogVerifyPhrase(111, 0, 0, &ta, &tb, nullptr);
      if (EndItemAfterDifference(c)) return;
    }
  }
  NextCompareStep(c);
}

// First step of a folder pair. Each side is found either by folder index or by name in its parent;
// then a missing side ends the item as a difference, while two present sides have their catalog
// information read and go on to DoCompareFolderPerms. The folder is counted as verified at the
// start, so a missing one is included.
void DoStartVerifyingFolder(MPVerifyContext* c) {
  if (!c->headerLogged) {
    LogVerifyPhrase(118, 0, 0, nullptr, nullptr, nullptr);
    c->headerLogged = 1;
  }
  c->folderMismatchCounted = 0;
  c->foldersVerified += 1;
  c->itemMismatch = 0;
  c->bytesInA = c->bytesInB = 0;
  c->forkIterA = CatPositionRec{};
  c->forkIterB = CatPositionRec{};
  // Folders bring no bytes to the verified total, so nothing may be left pending from the file
  // before.
  c->itemBytesPending = 0;
  bool missingA = false, missingB = false;
  OSErr err;
  // Side A. DoThisOperation resolved an index element (vRefNum 0) into
  // parentRefA; an element with vRefNum 1 names the folder itself.
  if (c->vRefNumA == 1) {
    c->pathA.folderIndex = c->parentIDA;
    c->pathA.itemIsFolder = 1;
    FolderRecord* r = mpvGetFolderPtr(c, c->parentIDA, -703);
    if (r == nullptr) {
      LogMessage(kLogClassError, "MPVerify:DoStartVerifyingFolder: 'mpvGetFolderPtr (3)' returned NULL!");
      SetVerifyError(c, -3, kVerifyErrFolderMissing, nullptr, nullptr);
      return;
    }
    if (r->exists) {
      c->refA = r->ref;
      // No catalog fields are requested, just the FSRef of the parent. The call also shows whether
      // the folder is still on the disk, because the record's exists flag alone does not prove
      // that.
      err = FSGetCatalogInfo(&c->refA, kFSCatInfoNone, nullptr, nullptr, nullptr, &c->parentRefA);
      if (err == fnfErr) {
        missingA = true;
      } else if (err != noErr) {
        LogUniStrings(&c->nameA, nullptr, nullptr);
        LogMessage(kLogClassError, "MPVerify:DoStartVerifyingFolder: ERROR ^1, couldn't get the FSRef of the parent of folder A - '^v1'!", err);
        // Here the FSRef is the folder itself, so no name is passed; the lookup by name further
        // down passes the parent folder and the name instead.
        SetVerifyError(c, err, kVerifyErrMakeRef, &c->refA, nullptr);
        return;
      }
    } else {
      missingA = true;
    }
  } else {
    err = FSMakeFSRefUnicode(&c->parentRefA, c->nameA.length, c->nameA.unicode, 0, &c->refA);
    if (err == fnfErr) {
      missingA = true;
    } else if (err != noErr) {
      LogMessage(kLogClassError, "MPVerify:DoStartVerifyingFolder: ERROR ^1, couldn't get folder A's FSRef!", err);
      SetVerifyError(c, err, kVerifyErrMakeRef, &c->parentRefA, &c->nameA);
      return;
    }
  }
  // Side B.
  if (c->vRefNumB == 1) {
    c->pathB.folderIndex = c->parentIDB;
    c->pathB.itemIsFolder = 1;
    // A negative index means that the folder has no counterpart. It is kept away from
    // mpvGetFolderPtr, which would log it as an error, and is tested before the null check so that
    // it ends as a missing folder and not as a verify error.
    FolderRecord* r = c->parentIDB < 0 ? nullptr : mpvGetFolderPtr(c, c->parentIDB, -704);
    if (c->parentIDB < 0) {
      missingB = true;  // no counterpart
    } else if (r == nullptr) {
      LogMessage(kLogClassError, "MPVerify:DoStartVerifyingFolder: 'mpvGetFolderPtr (4)' returned NULL!");
      SetVerifyError(c, -3, kVerifyErrFolderMissing, nullptr, nullptr);
      return;
    } else if (r->exists) {
      c->refB = r->ref;
      err = FSGetCatalogInfo(&c->refB, kFSCatInfoNone, nullptr, nullptr, nullptr, &c->parentRefB);
      if (err == fnfErr) {
        missingB = true;
      } else if (err != noErr) {
        LogUniStrings(&c->nameB, nullptr, nullptr);
        LogMessage(kLogClassError, "MPVerify:DoStartVerifyingFolder: ERROR ^1, couldn't get the FSRef of the parent of folder B - '^v1'", err);
        SetVerifyError(c, err, kVerifyErrMakeRef, &c->refB, nullptr);
        return;
      }
    } else {
      missingB = true;
    }
  } else if (c->vRefNumB == 0) {
    c->pathB.folderIndex = c->parentIDB;
    c->pathB.itemIsFolder = 1;
    FolderRecord* r = mpvGetFolderPtr(c, c->parentIDB, -705);
    if (r == nullptr) {
      LogMessage(kLogClassError, "MPVerify:DoStartVerifyingFolder: 'mpvGetFolderPtr (5)' returned NULL!");
      SetVerifyError(c, -3, kVerifyErrFolderMissing, nullptr, nullptr);
      return;
    }
    if (r->exists) {
      c->parentRefB = r->ref;
      // With side A missing the outcome is already settled, so side B is not looked up.
      if (!missingA) {
        const HFSUniStr255& name = c->nameB.length ? c->nameB : c->nameA;
        err = FSMakeFSRefUnicode(&c->parentRefB, name.length, name.unicode, 0, &c->refB);
        if (err == fnfErr) {
          missingB = true;
        } else if (err != noErr) {
          LogMessage(kLogClassError, "MPVerify:DoStartVerifyingFolder: ERROR ^1, couldn't get folder B's FSRef!", err);
          SetVerifyError(c, err, kVerifyErrMakeRef, &c->parentRefB, &name);
          return;
        }
      }
    } else {
      missingB = true;
    }
  }
  SInt16 phrase = 0;
  // Side B is tested first, so 124 is logged when both folders are missing. Files use the opposite
  // order.
  if (missingB) phrase = 124;
  else if (missingA) phrase = 123;
  if (phrase != 0) {
    CountFolderMismatch(c);
    LogVerifyFolderPaths(c);
    // An element without a counterpart may have a name on one side alone, so side B's is used when
    // side A's is empty.
    LogVerifyPhrase(phrase, 0, 0, c->nameA.length ? &c->nameA : &c->nameB, nullptr, nullptr);
    c->verifyState = kVerifyStateNextOp;
    return;
  }
  err = FSGetCatalogInfo(&c->refA, kFSCatInfoGettableInfo, &c->catInfoA, nullptr, nullptr, nullptr);
  if (err != noErr) {
    LogUniStrings(&c->nameA, nullptr, nullptr);
    LogMessage(kLogClassError, "MPVerify:DoStartVerifyingFolder: ERROR ^1, couldn't get folder A (^v1) catalog info!", err);
    SetVerifyError(c, err, kVerifyErrCatInfo, &c->refA, nullptr);
    return;
  }
  err = FSGetCatalogInfo(&c->refB, kFSCatInfoGettableInfo, &c->catInfoB, nullptr, nullptr, nullptr);
  if (err != noErr) {
    LogUniStrings(&c->nameB, nullptr, nullptr);
    LogMessage(kLogClassError, "MPVerify:DoStartVerifyingFolder: ERROR ^1, couldn't get folder B (^v1) catalog info!", err);
    SetVerifyError(c, err, kVerifyErrCatInfo, &c->refB, nullptr);
    return;
  }
  c->verifyState = kVerifyStateFolderPerms;
}

// The one comparison step of a folder pair: owner, group and modes. It does not go through
// NextCompareStep, which is the path of file pairs.
void DoCompareFolderPerms(MPVerifyContext* c) {
  const FSPermissionInfo a = Perms(c->catInfoA), b = Perms(c->catInfoB);
  auto folderDifference = [c]() {
    CountFolderMismatch(c);
    LogVerifyFolderPaths(c);
  };
  // Set before the checks so that each early return below already leaves the task on the next
  // element.
  c->verifyState = kVerifyStateNextOp;
  if (c->cmpOwners) {
    if (a.userID != b.userID) {
      c->itemMismatch = 1;
      HFSUniStr255 na, nb;
      MapIDToName(a.userID, 1, "MPVerify:DoCompareFolderPerms: Error ^1, can't convert file A UID = ^2 into name!", &na);
      MapIDToName(b.userID, 1, "MPVerify:DoCompareFolderPerms: Error ^1, can't convert file B UID = ^2 into name!", &nb);
      folderDifference();
      LogVerifyPhrase(119, a.userID, b.userID, &na, &nb, nullptr);
      if (c->stopItemAtFirstDiff) return;
    }
    if (a.groupID != b.groupID) {
      c->itemMismatch = 1;
      HFSUniStr255 na, nb;
      MapIDToName(a.groupID, 2, "MPVerify:DoCompareFolderPerms: Error ^1, can't convert file A GID = ^2 into name!", &na);
      MapIDToName(b.groupID, 2, "MPVerify:DoCompareFolderPerms: Error ^1, can't convert file B GID = ^2 into name!", &nb);
      folderDifference();
      LogVerifyPhrase(120, a.groupID, b.groupID, &na, &nb, nullptr);
      if (c->stopItemAtFirstDiff) return;
    }
  }
  if (c->cmpModes) {
    const UInt16 mask = c->cmpAllModeBits ? 0xFFFF : 0x9FF;
    if ((a.mode & mask) != (b.mode & mask)) {
      c->itemMismatch = 1;
      HFSUniStr255 ta, tb;
      FormatModeText(a.mode, &ta);
      FormatModeText(b.mode, &tb);
      folderDifference();
      LogVerifyPhrase(c->cmpAllModeBits ? 122 : 121, a.mode, b.mode, &ta, &tb, nullptr);
    }
  }
}

// Writes the two folder paths ahead of a difference, but just when the folder of either side has
// changed since the last time. Differences within one folder thus share one pair of path lines. If
// one side changes, both are written, so the lines always form a pair.
void LogVerifyFolderPaths(MPVerifyContext* c) {
  bool rebuilt = false;
  VerifyPathRecord* paths[2] = {&c->pathA, &c->pathB};
  for (SInt32 side = 1; side <= 2; ++side) {
    VerifyPathRecord* p = paths[side - 1];
    if (p->folderIndex != p->loggedIndex || p->itemIsFolder != p->loggedIsFolder) {
      BuildVerifyFolderPath(c, p, side);
      rebuilt = true;
    }
  }
  if (!rebuilt) return;
  UniPutLog(nullptr, 0);
  for (SInt32 side = 1; side <= 2; ++side) {
    HFSUniStr255 text;
    const VerifyPathRecord* p = paths[side - 1];
    // The log string holds at most 255 units. A path of 300 units is copied from unit 45 onwards.
    text.length = p->length > 255 ? 255 : p->length;
    // Show the end of a long path: it names the items.
    std::memcpy(text.unicode, p->text + (p->length - text.length), text.length * sizeof(UniChar));
    LogVerifyPhrase(side == 1 ? 85 : 86, 0, 0, &text, nullptr, nullptr);
  }
}

// Walks up from the item's folder until it meets one that exists on the disk, takes that folder's
// full path and appends the names collected on the way. Example: the item lies in a folder "New"
// that does not exist inside an existing "Docs"; scratch holds "New:", and the text becomes the
// path of Docs, a colon and "New:".
void BuildVerifyFolderPath(MPVerifyContext* c, VerifyPathRecord* p, SInt32 side) {
  c->scratchLength = 0;
  p->length = 0;
  // Names are collected from the innermost folder outwards, so each is put in front of the text so
  // far. The old text moves up first, with memmove because the ranges overlap. A name that would
  // bring scratch to 2046 units or more is left out to stay within the array.
  auto prepend = [c](const HFSUniStr255* name, bool colon) {
    const UInt16 add = UInt16(name->length + (colon ? 1 : 0));
    if (c->scratchLength + add >= 2046) return;
    std::memmove(c->scratch + add, c->scratch, c->scratchLength * sizeof(UniChar));
    std::memcpy(c->scratch, name->unicode, name->length * sizeof(UniChar));
    if (colon) c->scratch[name->length] = ':';
    c->scratchLength = UInt16(c->scratchLength + add);
  };
  if (p->itemIsFolder) {
    const HFSUniStr255* first = side == 1 ? &c->nameA : &c->nameB;
    const HFSUniStr255* second = side == 1 ? &c->nameB : &c->nameA;
    prepend(first->length ? first : second, false);
  }
  SInt32 index = p->folderIndex;
  // An item-is-folder record names the folder itself: walk from its parent.
  if (p->itemIsFolder && index >= 0) {
    FolderRecord* self = mpvGetFolderPtr(c, index, -707);
    index = self ? self->parentIndex : -1;
    // A folder at the top of the array has no parent to walk from, so its own path is taken
    // directly. That path already contains its name, which is why scratch is emptied afterwards.
    if (self && self->exists && index < 0) {
      UInt16 buffer[PATH_MAX];
      if (MakeUniPathToBuffer(&self->ref, buffer, PATH_MAX) == noErr) {
        p->length = buffer[0] > kVerifyPathUnits ? kVerifyPathUnits : buffer[0];
        std::memcpy(p->text, buffer + 1, p->length * sizeof(UniChar));
      }
      c->scratchLength = 0;
    }
  }
  while (index >= 0) {
    FolderRecord* r = mpvGetFolderPtr(c, index, -707);
    if (r == nullptr) break;
    if (r->exists) {
      UInt16 buffer[PATH_MAX];
      if (MakeUniPathToBuffer(&r->ref, buffer, PATH_MAX) == noErr) {
        UInt16 n = buffer[0] > kVerifyPathUnits ? kVerifyPathUnits : buffer[0];
        std::memcpy(p->text, buffer + 1, n * sizeof(UniChar));
        // The collected names are added only if they fit with the colon into 2047 units; otherwise
        // the existing folder's path stands alone.
        if (c->scratchLength > 0 && n + 1 + c->scratchLength <= kVerifyPathUnits) {
          p->text[n++] = ':';
          std::memcpy(p->text + n, c->scratch, c->scratchLength * sizeof(UniChar));
          n = UInt16(n + c->scratchLength);
        }
        p->length = n;
        c->scratchLength = 0;
      }
      break;
    }
    // A folder that does not exist has no path to ask for, so its name comes from the folder array
    // and the walk goes on to its parent.
    const HFSUniStr255* name = GetFolderName(c->folderArrayH, r);
    if (name != nullptr) prepend(name, true);
    index = r->parentIndex;
  }
  // No existing folder gave a path, for instance because a record was missing or the walk reached
  // the top. The collected names are then shown as a partial path.
  if (p->length == 0 && c->scratchLength > 0) {
    p->length = c->scratchLength;
    std::memcpy(p->text, c->scratch, c->scratchLength * sizeof(UniChar));
  }
  // Recorded even if the text came out empty, so a path that cannot be built is not tried again
  // for each further difference in the same folder.
  p->loggedIndex = p->folderIndex;
  p->loggedIsFolder = p->itemIsFolder;
}
