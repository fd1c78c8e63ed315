// The plan of a run (the scan's counts, the queue's totals and one line per
// queued operation) and the printable forms of plan and result.
#include <cinttypes>
#include <cstdio>

#include "FolderArray.h"
#include "FolderPairing.h"
#include "FolderSearchRH.h"
#include "MPCopy.h"
#include "MPCopyQueue.h"
#include "ScanTotals.h"
#include "SyncRunSteps.h"
#include "TextUtils.h"

namespace {

// Indexed directly by the operation code, so the order must follow the numeric values of the
// codes. Entry 0 is a placeholder, and the 31 names cover codes 0 to 30. A new code needs its name
// at its own position, or the plan shows the wrong name for it.
const char* const kOperationNames[] = {
    "?",                     "COPY_FILE",           "COPY_FOLDER",            "DELETE_FILE",
    "DELETE_FOLDER",         "CREATE_FOLDER",       "COPY_BOOT_FOLDER",       "MOVE_FILE_TO_CONFLICTS",
    "COMPARE_FILE",          "COPY_FOLDER_PERMS",   "COPY_FILE_PERMS",        "BLESS_OS9_FOLDER",
    "BLESS_OSX_FOLDER",      "COMPARE_FOLDER",      "MOVE_FILE_TO_ARCHIVE",   "ARCHIVE_FILE",
    "CREATE_GROUP_FOLDER",   "RENAME_GROUP_FOLDER", "COPY_FOLDER_MOD_TIMES",  "DELETE_EXTRANEOUS_FILES",
    "COPY_BOOT_SRC_DISK_PERMS", "PRUNE_OLD_ARCHIVES", "COPY_FILE_EXT_ATTRS",  "COPY_FOLDER_EXT_ATTRS",
    "COPY_FILE_LABEL",       "COPY_FOLDER_LABEL",   "COPY_FILE_ACLS",         "COPY_FOLDER_ACLS",
    "RENAME_FILE",           "RENAME_FOLDER",       "UPDATE_DYLD_CACHE",
};

// Operations whose source is the folder itself (its name is the folder's).
bool NamesTheFolder(SInt32 code) {
  // For these codes the folder's path already ends in the item's name. Appending the element's
  // name as well would print "A/Docs/Docs" for the folder "A/Docs". OperationLine and
  // RunElementItem both rely on this list, so a new folder operation of this kind must be added
  // here.
  switch (code) {
    case COPY_FOLDER: case DELETE_FOLDER: case COPY_FOLDER_PERMS: case COMPARE_FOLDER:
    case COPY_FOLDER_MOD_TIMES: case COPY_FOLDER_EXT_ATTRS: case COPY_FOLDER_LABEL:
    case COPY_FOLDER_ACLS:
      return true;
    default:
      return false;
  }
}

// Operations that have no destination.
bool HasNoDestination(SInt32 code) {
  // The two renames belong here because they act in place. Their new name still reaches the plan
  // line, through the "as" part of OperationLine.
  return code == DELETE_FILE || code == DELETE_FOLDER || code == DELETE_EXTRANEOUS_FILES ||
         code == PRUNE_OLD_ARCHIVES || code == RENAME_FILE || code == RENAME_FOLDER;
}

// Builds one plan line from the operation, its source, its destination and a second name if there
// is one. Copying x.txt from Docs on side A to Docs on side B under the name y.txt gives
// "COPY_FILE A/Docs/x.txt -> B/Docs as y.txt".
std::string OperationLine(MPQueue* queue, QueueElement* e, FolderArray* folders) {
  const SInt32 code = e->opWord & OP_CODE_MASK;
  HFSUniStr255 name{};
  HFSUniStr255 name2{};
  GetQueueElementName(queue, e, false, &name);
  GetQueueElementName(queue, e, true, &name2);
  // A code past the end of the table prints as "?" instead of reading beyond the array.
  std::string line = code < SInt32(std::size(kOperationNames)) ? kOperationNames[code] : "?";
  line += " " + RunFolderText(folders, e->srcVRefNum, e->srcDirID);
  if (name.length != 0 && !NamesTheFolder(code)) line += "/" + RunItemHostName(&name);
  if (e->dstDirID >= 0 && !HasNoDestination(code)) line += " -> " + RunFolderText(folders, e->dstVRefNum, e->dstDirID);
  if (name2.length != 0) line += " as " + RunItemHostName(&name2);
  return line;
}

}  // namespace

// A null name or one that cannot be converted becomes "?", so callers can always join the result
// into a path.
std::string RunItemHostName(const HFSUniStr255* name) {
  std::string out;
  if (name == nullptr || HFSUniStr255ToHostName(*name, &out) != noErr) return "?";
  return out;
}

// Walks from the folder up through its parents, putting each name in front of the path. For Work
// inside Docs the path grows from "/Work" to "/Docs/Work", and the leading slash is cut at the
// end. The top folder's own name is left out, so a top folder has an empty path. Callers test for
// side 0 to recognise a folder that could not be resolved.
SyncItem RunFolderItem(FolderArray* folders, SInt32 folder) {
  SyncItem item;
  std::string path;
  // The guard ends the walk after 4096 levels, so parent links that form a loop cannot hang it.
  for (SInt32 i = folder, guard = 0; i >= 0 && guard < 4096; ++guard) {
    FolderRecord* r = GetFolderRecord(folders, i, 0);
    if (r == nullptr) return SyncItem{};
    item.side = r->aORb == 2 ? 2 : 1;
    if (r->parentIndex < 0 || r->depth <= 0) break;
    path = "/" + RunItemHostName(GetFolderName(folders, r)) + path;
    i = r->parentIndex;
  }
  item.path = path.empty() ? path : path.substr(1);
  return item;
}

// A volume number of 0 means `folder` is an index into the folder array. With any other number it
// is printed as a bare directory number, since looking it up in the array would name an unrelated
// folder.
std::string RunFolderText(FolderArray* folders, SInt16 vRefNum, SInt32 folder) {
  if (vRefNum != 0) return "dir " + std::to_string(folder);
  if (folder < 0) return "-";
  const SyncItem item = RunFolderItem(folders, folder);
  if (item.side == 0) return "folder " + std::to_string(folder);
  return std::string(item.side == 2 ? "B" : "A") + (item.path.empty() ? "" : "/" + item.path);
}

// Turns a queue element back into the side and path an error concerns. A write error is placed at
// the destination and a read error at the source: for x.txt copied from A to B, a failed write
// names the item on side 2 and a failed read the one on side 1. An empty item is returned when the
// element or its folder cannot be found.
SyncItem RunElementItem(MPQueue* queue, SInt32 index, FolderArray* folders, bool isWrite,
                        bool* copiesAFile) {
  *copiesAFile = false;
  // A negative index means the error belongs to no queue element, so the queue is not asked.
  QueueElement* e = index >= 0 ? GetNextFileToCopy(queue, index) : nullptr;
  if (e == nullptr) return SyncItem{};
  const SInt32 code = e->opWord & OP_CODE_MASK;
  *copiesAFile = code == COPY_FILE;
  HFSUniStr255 name{};
  HFSUniStr255 name2{};
  GetQueueElementName(queue, e, false, &name);
  GetQueueElementName(queue, e, true, &name2);
  // A write error falls back to the source when the operation has no destination or when the
  // destination is not a folder of the array.
  const bool toDestination = isWrite && e->dstDirID >= 0 && e->dstVRefNum == 0 && !HasNoDestination(code);
  if (!toDestination && e->srcVRefNum != 0) return SyncItem{};
  SyncItem item = RunFolderItem(folders, toDestination ? e->dstDirID : e->srcDirID);
  if (item.side == 0 || NamesTheFolder(code) || name.length == 0) return item;
  // The second name is the one the item gets at the destination, so it applies only there; without
  // one the item keeps its source name.
  const std::string leaf = RunItemHostName(toDestination && name2.length != 0 ? &name2 : &name);
  item.path += (item.path.empty() ? "" : "/") + leaf;
  return item;
}

// Needs the finished scan and the built queue, as it reads the counts of the first and the totals
// and elements of the second.
void DescribeRunPlan(const SyncRunOptions& options, RunState* run, SyncPlan* plan) {
  const FolderScanContext* scan = run->scan.get();
  // The scan leaves the totals to the preview when the document shows one.
  ComputeScanTotals(scan->files, &plan->totals);
  plan->filesToCopy = scan->filesToCopy;
  plan->filesToDelete = scan->filesToDelete;
  plan->itemsToRename = scan->itemsToRename;
  plan->foldersToCreate = scan->foldersToCreate;
  plan->foldersToDelete = scan->foldersToDelete;
  plan->filesNotAccessible = scan->filesNotAccessible;
  FolderArray* folders = run->scan->folders;
  const SInt32 count = SInt32(FolderHeader(folders)->count);
  // A folder left alone for a name clash carries the not-fully-read mark
  // too, so that nothing below it is touched; it was read, and is listed
  // among the items left alone instead.
  const std::vector<bool> leftAlone = FoldersLeftAlone(folders);
  for (SInt32 i = 0; i < count; ++i) {
    const FolderRecord* r = GetFolderRecord(folders, i, 0);
    if (r != nullptr && (r->flags2 & kFolder2NotFullyRead) != 0 &&
        !(size_t(i) < leftAlone.size() && leftAlone[size_t(i)]))
      plan->foldersNotRead.push_back(RunFolderText(folders, 0, i));
  }
  MPQueue* queue = GetMPCopyQueue(run->engine);
  plan->queueElements = queue->elementsQueued;
  plan->bytesToCopy = queue->bytesToCopy;
  if (!options.listOperations) return;
  // The queue is read by index until it returns null, which marks its end.
  for (SInt32 i = 0;; ++i) {
    QueueElement* e = GetNextFileToCopy(queue, i);
    if (e == nullptr) break;
    plan->operations.push_back(OperationLine(queue, e, run->scan->folders));
  }
}

std::string FormatSyncPlan(const SyncPlan& plan) {
  // The fixed buffer takes only numbers and fixed wording. Paths and names can be any length, so
  // they are appended to the string directly and are never cut off.
  char text[512];
  std::snprintf(text, sizeof text,
                "plan: A has %d files (%" PRIu64 " bytes), B has %d files (%" PRIu64 " bytes)\n"
                "plan: %d files to copy (%" PRIu64 " bytes), %d to delete, %d to rename, "
                "%d folders to create, %d to delete, %d not accessible; %d operations queued\n",
                int(plan.totals.filesPresentA), plan.totals.bytesPresentA,
                int(plan.totals.filesPresentB), plan.totals.bytesPresentB, int(plan.filesToCopy),
                plan.bytesToCopy, int(plan.filesToDelete), int(plan.itemsToRename),
                int(plan.foldersToCreate), int(plan.foldersToDelete), int(plan.filesNotAccessible),
                int(plan.queueElements));
  std::string out = text;
  if (!plan.syncDatabase.empty()) {
    out += "plan: sync database " + plan.syncDatabase +
           (plan.syncDatabaseRead ? " (read)\n"
                                  : " (none read: every difference counts as new, no deletion spreads)\n");
  }
  if (plan.editConflicts + plan.typeConflicts > 0) {
    std::snprintf(text, sizeof text,
                  "plan: %d edit conflicts, %d type conflicts; each replaced copy is moved into "
                  "the conflicts folder first\n",
                  int(plan.editConflicts), int(plan.typeConflicts));
    out += text;
  }
  for (const std::string& c : plan.conflicts)
    out += "plan: changed on both sides since the last run: " + c + " replaces the other copy\n";
  for (const std::string& f : plan.foldersNotRead) out += "plan: could not read the folder " + f + "\n";
  for (const std::string& op : plan.operations) out += "  " + op + "\n";
  return out;
}

// A finished run with two items left undone reads "finished with 2 items not done". The error
// count in the same line can be higher, because several errors on one queue element count as one
// item.
std::string FormatSyncResult(const SyncResult& result) {
  // A run that reached the end of its queue without doing every item never
  // reads as a clean "finished".
  std::string outcome = result.finished ? "finished" : result.stopped ? "stopped" : "not run";
  const size_t notDone = result.notDone.size();
  if (notDone != 0)
    outcome += " with " + std::to_string(notDone) + (notDone == 1 ? " item" : " items") + " not done";
  char text[256];
  std::snprintf(text, sizeof text, "result: %s, %d files written (%" PRIu64 " bytes), %zu errors, code %d\n",
                outcome.c_str(), int(result.itemsDone), result.bytesWritten, result.issues.size(),
                int(result.err));
  std::string out = text;
  if (result.scanErrType != 0)
    out += "  scan failed: type " + std::to_string(result.scanErrType) + ", error " +
           std::to_string(result.scanErrNo) + "\n";
  if (result.syncDatabaseErr != noErr)
    out += "  the sync database could not be saved (error " + std::to_string(result.syncDatabaseErr) +
           "); the previous one stays\n";
  for (const SyncIssue& i : result.issues)
    out += std::string("  ") + (i.isWrite ? "write" : "read") + " error " + std::to_string(i.code) +
           " (" + std::to_string(i.number) + ") at " + i.item + "\n";
  for (const std::string& item : result.notDone) out += "  not done: " + item + "\n";
  return out;
}
