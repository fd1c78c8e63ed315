// The talvane_sync program: its arguments, the checks of its two folders,
// the run, the report in plain words, and the demo.
#include "SyncDriver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "MacErrors.h"
#include "MachineRoot.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "SyncRun.h"

namespace {

// Returns the exit status for a run that did not take place, so a caller can leave with "return
// Usage(err)".
int Usage(FILE* err) {
  std::fprintf(err,
               "usage: talvane_sync [--machine-root=<folder>] [--kind=mirror|update|two-way]\n"
               "                    [--stop-on-error] [--no-list] [--db=<file>] <folder A> <folder B>\n"
               "       talvane_sync --demo\n");
  return kSyncExitNotRun;
}

void Say(FILE* err, const std::string& text) { std::fprintf(err, "talvane_sync: %s\n", text.c_str()); }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// One of the two folders: as typed, and as the run is given it.
struct Folder {
  // Messages use this form so that users recognise their own words; comparisons and the run use
  // the resolved path.
  std::string typed;  // the argument as the user typed it
  std::string path;   // absolute, links resolved
};

// The host path `path` with its links resolved; empty when it cannot be.
std::string RealPath(const std::string& path) {
  // With a null buffer, realpath allocates the result, which has to be freed here. On failure
  // errno is left as realpath set it, and FindFolder reads it for its message.
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string out = real;
  std::free(real);
  return out;
}

// True only when inner lies strictly below outer; equal paths give false. The slash test keeps
// "/data/ab" from counting as inside "/data/a". The root "/" needs its own case because it already
// ends in the slash that the general test looks for after it. Both paths must be absolute and
// resolved, without a trailing slash.
bool Inside(const std::string& inner, const std::string& outer) {
  return outer == "/" ? inner != "/" : inner.size() > outer.size() && inner[outer.size()] == '/' &&
                                           inner.compare(0, outer.size(), outer) == 0;
}

// Finds a folder argument; false after saying what is wrong with it.
bool FindFolder(const std::string& typed, Folder* folder, FILE* err) {
  folder->typed = typed;
  std::error_code ec;
  const std::string absolute = std::filesystem::absolute(typed, ec).string();
  struct stat st;
  // Folds both steps into one error number: that of making the path absolute, else that of stat,
  // else 0. Only when it is 0 has st been filled, so the mode checks below have to come after the
  // failure branches.
  const int failure = ec ? ec.value() : stat(absolute.c_str(), &st) != 0 ? errno : 0;
  if (failure == ENOENT) {
    Say(err, "the folder " + Quoted(typed) + " does not exist");
    return false;
  }
  if (failure == ENOTDIR) {
    Say(err, Quoted(typed) + " is not a folder: a part of its path is a file");
    return false;
  }
  if (failure != 0) {
    Say(err, "cannot reach the folder " + Quoted(typed) + ": " + std::strerror(failure));
    return false;
  }
  // stat follows links, so a link to a folder passes this check.
  if (!S_ISDIR(st.st_mode)) {
    Say(err, Quoted(typed) + (S_ISREG(st.st_mode) ? " is a file, not a folder" : " is not a folder"));
    return false;
  }
  // Resolving links gives one folder reached by two names a single path, which FoldersMakeAPair
  // depends on when it compares the two.
  folder->path = RealPath(absolute);
  if (folder->path.empty()) {
    Say(err, "cannot reach the folder " + Quoted(typed) + ": " + std::strerror(errno));
    return false;
  }
  // The root is resolved as well; if it were reached through a link, its plain name would not be a
  // prefix of the folder's resolved path. The root itself is accepted as a folder, and a root that
  // cannot be resolved refuses every folder.
  const std::string root = RealPath(GetMachineRoot());
  if (root.empty() || (folder->path != root && !Inside(folder->path, root))) {
    Say(err, "the folder " + Quoted(typed) + " is outside the machine root " + Quoted(GetMachineRoot()));
    return false;
  }
  return true;
}

// The two folders can be synchronised: neither is the other or holds it.
bool FoldersMakeAPair(const Folder& a, const Folder& b, FILE* err) {
  if (a.path == b.path) {
    Say(err, Quoted(a.typed) + " and " + Quoted(b.typed) + " are the same folder");
    return false;
  }
  // Tries both directions, so the message can say which folder holds the other. With A at "/v/x"
  // and B at "/v/x/y", the first turn finds nothing and the second reports B as inside A.
  for (const auto& [inner, outer] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
    if (Inside(inner->path, outer->path)) {
      Say(err, Quoted(inner->typed) + " is inside " + Quoted(outer->typed) +
                   ": a folder cannot be synchronised with a folder it holds");
      return false;
    }
  }
  return true;
}

// A sync database file the run can read and replace: a file, or a name in
// an existing folder; false after saying what is wrong.
bool DatabaseFileCanBeKept(const std::string& typed, const std::string& path, FILE* err) {
  struct stat st;
  // Something already at that path must be a regular file, or a link to one, since stat follows
  // links.
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return true;
    Say(err, "the sync database " + Quoted(typed) +
                 (S_ISDIR(st.st_mode) ? " is a folder" : " is not a file"));
    return false;
  }
  // A database that does not exist yet is accepted if its parent folder exists. The path was made
  // absolute by SyncDriverMain, so even a bare name such as "state.db" has a parent to check.
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Say(err, "the folder of the sync database " + Quoted(typed) + " does not exist");
    return false;
  }
  return true;
}

// An item of the run, named from the folder of its side as it was typed.
std::string Shown(const Folder folders[2], const SyncItem& item, const std::string& fallback) {
  // Sides 1 and 2 select folders[0] and folders[1]. Any other value must not reach the index
  // below, so the fallback text is returned instead.
  if (item.side != 1 && item.side != 2)
    return fallback.empty() ? "an item the run did not name" : fallback;
  // Trailing slashes are dropped so that "docs/" and "sub/x" give "docs/sub/x". A lone "/" is
  // kept, and the last line then adds no second slash. An item with an empty path is the folder
  // itself.
  std::string top = folders[item.side - 1].typed;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  if (item.path.empty()) return top;
  return top + (top.back() == '/' ? "" : "/") + item.path;
}

// "A/sub" or "B/sub" of the plan's texts, as an item.
SyncItem PlanItem(const std::string& text) {
  SyncItem item;
  // Text that starts with neither letter leaves the item's side unset, and Shown can then fall
  // back to the raw text.
  if (text.empty() || (text[0] != 'A' && text[0] != 'B')) return item;
  item.side = text[0] == 'A' ? 1 : 2;
  // Skips the letter and the slash: "A/sub" becomes side 1 with path "sub". "A" alone keeps an
  // empty path, meaning the top folder.
  if (text.size() > 2) item.path = text.substr(2);
  return item;
}

// An error code in words.
std::string Words(SInt32 code) {
  // Several codes share one wording, such as the three for "permission denied". The number added
  // at the end keeps them apart, and a code not listed here still shows as "an error" with its
  // number.
  static const std::map<SInt32, const char*> kWords = {
      {dskFulErr, "the disk is full"},
      {ioErr, "input/output error"},
      {fnfErr, "it does not exist"},
      {dirNFErr, "the folder does not exist"},
      {afpAccessDenied, "permission denied"},
      {permErr, "permission denied"},
      {wrPermErr, "permission denied"},
      {wPrErr, "the disk is write-protected"},
      {vLckdErr, "the volume is locked"},
      {fLckdErr, "the item is locked"},
      {bdNamErr, "a name this system cannot hold"},
      {dupFNErr, "an item of that name is in the way"},
      {fBsyErr, "the item is busy"},
      {eofErr, "the file ended early"},
      {memFullErr, "out of memory"},
      {paramErr, "a bad argument"},
      {nsvErr, "the volume is gone"},
      {userCanceledErr, "stopped"},
      {resNotFound, "a text of the program's resource file is missing"},
      {errFSQuotaExceeded, "the disk quota is used up"},
  };
  const auto it = kWords.find(code);
  const std::string words = it != kWords.end() ? it->second : "an error";
  return words + " (error " + std::to_string(code) + ")";
}

const char* Why(const SyncLeftAlone& item) {
  switch (item.why) {
    case SyncLeftAloneReason::kNameClash:
      return "its name and another item's in the same folder count as one name";
    case SyncLeftAloneReason::kNameClashAcross:
      return "its name counts as one with names that clash in the other folder";
    case SyncLeftAloneReason::kFifo:
      return "a FIFO (named pipe) is not copied";
    case SyncLeftAloneReason::kSocket:
      return "a socket is not copied";
    case SyncLeftAloneReason::kDevice:
      return "a device file is not copied";
  }
  // Reached only for a value that none of the cases names; a new reason needs its own case, or its
  // warning ends without an explanation.
  return "";
}

// "1 file", "2 files".
std::string Count(size_t n, const std::string& noun) {
  // Only exactly 1 is singular, so zero reads "0 files".
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Why the run did not run, or did not read everything.
void SayRunProblems(const Folder folders[2], const SyncPlan& plan, const SyncResult& result,
                    FILE* err) {
  // At most one of these three messages is printed, the scan's own error first. A failed scan also
  // leaves the run unfinished, so testing that first would hide the real cause. Folders that could
  // not be read are listed separately below, whichever message applied.
  if (result.scanErrType == 1)
    Say(err, "the scan was stopped");
  else if (result.scanErrType != 0)
    Say(err, "the scan of the folders failed: " + Words(result.scanErrNo) + " (kind " +
                 std::to_string(result.scanErrType) + ")");
  else if (!result.finished && !result.stopped)
    Say(err, "the run could not start: " + Words(result.err));
  for (const std::string& f : plan.foldersNotRead)
    Say(err, "could not read the folder " + Shown(folders, PlanItem(f), f) +
                 " whole; what was not read is neither copied nor deleted");
}

// The items not done, each once as the result counts them (by its first
// issue): a full disk as one line per side with its count, any other error
// as one line per item. The number of those items that are file copies.
size_t SayItemsNotDone(const Folder folders[2], const SyncResult& result, FILE* err) {
  std::set<SInt32> elements;
  std::map<SInt16, size_t> diskFull;  // side (0: not known) -> items not copied
  size_t copies = 0;
  for (const SyncIssue& i : result.issues) {
    // An element number of 0 or more identifies an item, and its later issues are skipped; issues
    // with a negative number cannot be matched, so each counts. Elements 4, 4, -1, -1 therefore
    // count as three items.
    if (i.element >= 0 && !elements.insert(i.element).second) continue;
    // Counted before the full-disk branch leaves the loop turn, so copies lost to a full disk are
    // in the total that Report subtracts.
    if (i.copiesAFile) ++copies;
    // A full disk can fail very many items, so these are only tallied per side here and reported
    // after the loop.
    if (i.code == dskFulErr) {
      ++diskFull[i.where.side];
      continue;
    }
    Say(err, std::string(i.isWrite ? "could not write " : "could not read ") +
                 Shown(folders, i.where, i.item) + ": " + Words(i.code));
  }
  // The side is checked before it is used as an index; a side that is not known is reported as "a
  // disk".
  for (const auto& [side, count] : diskFull) {
    const std::string disk =
        side == 1 || side == 2 ? "the disk holding " + Quoted(folders[side - 1].typed) : "a disk";
    Say(err, disk + " is full: " + Count(count, "item") + " not copied");
  }
  return copies;
}

void SayItemsLeftAlone(const Folder folders[2], const SyncPlan& plan, FILE* err) {
  for (const SyncLeftAlone& item : plan.leftAlone)
    Say(err, "warning: left alone " + Shown(folders, item.item, "") +
                 (item.folder ? " (a folder, with everything in it)" : "") + ": " + Why(item));
}

// The run's problems and warnings on `err`, its result line on `out`; the
// exit status. The result's counts add up: of the plan's files to copy,
// each was written, not done (an error named it) or, in a stopped run, not
// reached.
int Report(const Folder folders[2], const SyncPlan& plan, const SyncResult& result, FILE* out,
           FILE* err) {
  SayRunProblems(folders, plan, result, err);
  // Prints the lines and also returns the number of failed copies, which the count of files not
  // reached needs below.
  const size_t copiesNotDone = SayItemsNotDone(folders, result, err);
  // A negative count is raised to 0 before the conversion, since as an unsigned size it would turn
  // into a huge number.
  const size_t written = size_t(std::max<SInt32>(0, result.itemsDone));
  const size_t planned = size_t(std::max<SInt32>(0, plan.filesToCopy));
  // Comparing before subtracting keeps the unsigned difference from wrapping. With 10 planned, 6
  // written and 1 not done, 3 were not reached; if the other two add up to more than the plan, the
  // answer is 0.
  const size_t notReached =
      result.stopped && planned > written + copiesNotDone ? planned - written - copiesNotDone : 0;
  if (result.stopped)
    Say(err, "the run stopped before its end: " + Count(notReached, "file") + " to copy not reached");
  if (result.syncDatabaseErr != noErr)
    Say(err, "could not save the sync database " + Quoted(plan.syncDatabase) + ": " +
                 Words(result.syncDatabaseErr) + "; the previous one stays");
  SayItemsLeftAlone(folders, plan, err);

  const std::string outcome = result.finished ? "finished" : result.stopped ? "stopped" : "not run";
  std::string line = "result: " + outcome + ", " + Count(written, "file") + " written (" +
                     std::to_string(result.bytesWritten) + " bytes), " +
                     Count(result.notDone.size(), "item") + " not done";
  if (result.stopped) line += ", " + Count(notReached, "file") + " not reached";
  line += ", " + Count(plan.leftAlone.size(), "item") + " left alone";
  std::fprintf(out, "%s\n", line.c_str());
  std::fflush(out);
  std::fflush(err);
  // Each of these conditions alone makes the status "problems". Items left alone are looked at
  // only after that, so they change the status of an otherwise complete run but never hide a
  // problem.
  const bool clean = result.err == noErr && result.finished && result.notDone.empty() &&
                     plan.foldersNotRead.empty() && result.syncDatabaseErr == noErr;
  if (!clean) return kSyncExitProblems;
  return plan.leftAlone.empty() ? kSyncExitDone : kSyncExitLeftAlone;
}

// Runs one synchronisation and reports it; the exit status.
int RunAndReport(const Folder folders[2], const SyncRunOptions& options, FILE* out, FILE* err) {
  // RunSync fills both objects. Its return value is dropped because Report takes the error from
  // result.err.
  SyncPlan plan;
  SyncResult result;
  (void)RunSync(folders[0].path, folders[1].path, options, &plan, &result);
  // A run that never reached its copy has no plan to show.
  if (result.finished || result.stopped) std::fputs(FormatSyncPlan(plan).c_str(), out);
  return Report(folders, plan, result, out, err);
}

// Writes `text` to `path` (making its folders) and dates it `when`.
void PutFile(const std::string& root, const std::string& rel, const std::string& text, time_t when) {
  const std::string path = root + "/" + rel;
  // The results of mkdir are not checked, as the folder often exists already from an earlier call.
  mkdir(root.c_str(), 0755);
  // Makes each parent folder from the top down by cutting the path at every slash after the root.
  // For "Reports/2024.txt" the only cut is at "Reports"; the file name has no slash after it and
  // is not made into a folder.
  for (size_t i = root.size() + 1; (i = path.find('/', i)) != std::string::npos; ++i)
    mkdir(path.substr(0, i).c_str(), 0755);
  // The stream is a temporary that is closed at the end of this statement. It has to be closed
  // before the date is set, or its final write would renew the date.
  std::ofstream(path, std::ios::binary) << text;
  const timespec times[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void ListTree(const char* title, const std::string& root, FILE* out) {
  std::fprintf(out, "%s:\n", title);
  std::error_code ec;
  // A directory walk comes in no fixed order; the set sorts the paths, so the listing is the same
  // each time.
  std::set<std::string> paths;
  // The error code forms are used so that a failure ends the loop instead of throwing. What was
  // read up to then is still printed, followed by the "cannot list" line.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    paths.insert(it->path().string().substr(root.size() + 1));
  for (const std::string& p : paths) std::fprintf(out, "  ./%s\n", p.c_str());
  if (ec) std::fprintf(out, "  (cannot list)\n");
}

int Demo(FILE* out, FILE* err) {
  // Must outlive all the runs and listings below, since both demo folders lie on its volume.
  SandboxRoot sandbox;
  const std::string volume = sandbox.AddFolderVolume("Demo");
  const Folder folders[2] = {{"Folder A", volume + "/Folder A"}, {"Folder B", volume + "/Folder B"}};
  const std::string& a = folders[0].path;
  const std::string& b = folders[1].path;
  // One day back, so even the latest offset used below, 2400 seconds, stays in the past.
  const time_t base = time(nullptr) - 86400;
  PutFile(a, "Reports/2024.txt", "The 2024 report, final.\n", base + 600);
  PutFile(a, "Reports/2025.txt", "The 2025 report.\n", base);
  PutFile(a, "Photos/beach.raw", std::string(200000, 'p'), base);
  PutFile(a, "todo.txt", "buy milk\n", base);
  // B's draft is 600 seconds older than A's final text, and Old exists only on B, so the mirror
  // has both a file to replace and a folder to delete.
  PutFile(b, "Reports/2024.txt", "The 2024 report, draft.\n", base);
  PutFile(b, "Old/notes.txt", "notes nobody needs\n", base);
  std::fprintf(out, "sandbox root %s\n\n== mirror: Folder A -> Folder B\n", sandbox.Root().c_str());
  SyncRunOptions options;
  options.kind = SyncRunKind::kMirror;
  // Only the fully done status counts as success; even an item left alone makes the demo report
  // failure.
  bool ok = RunAndReport(folders, options, out, err) == kSyncExitDone;
  ListTree("Folder B after the mirror", b, out);

  PutFile(a, "todo.txt", "buy milk\nwater the plants\n", base + 1200);
  PutFile(b, "Reports/2026.txt", "Next year's report, started on B.\n", base + 1200);
  std::fprintf(out, "\n== two-way: todo.txt changed on A, Reports/2026.txt added on B\n");
  options.kind = SyncRunKind::kTwoWay;
  // The call stands before "&& ok" so that this run takes place even when an earlier one failed.
  ok = RunAndReport(folders, options, out, err) == kSyncExitDone && ok;
  ListTree("Folder A after the two-way run", a, out);
  ListTree("Folder B after the two-way run", b, out);

  // Both sides now differ from what the last two-way run left. B's edit is 600 seconds later than
  // A's, so B's text takes the name and A's is the one kept aside.
  PutFile(a, "todo.txt", "buy milk\nwater the plants\ncall the plumber\n", base + 1800);
  PutFile(b, "todo.txt", "buy milk\nwater the plants\npost the letter\n", base + 2400);
  std::fprintf(out, "\n== two-way: todo.txt changed on both sides since the last run\n");
  ok = RunAndReport(folders, options, out, err) == kSyncExitDone && ok;
  ListTree("Folder A after the second two-way run (A's older edit kept aside)", a, out);
  std::fprintf(out, "\ndemo %s; sandbox removed\n", ok ? "finished" : "FAILED");
  return ok ? kSyncExitDone : kSyncExitProblems;
}

}  // namespace

// Arguments are read completely before any folder is touched, except that --demo starts at once
// when it is met. Then come the machine root, the resources and the checks of the folders, and
// each failure there returns the not-run status.
int SyncDriverMain(int argc, char** argv, FILE* out, FILE* err) {
  SyncRunOptions options;
  std::string typed[2];
  std::string typedDatabase;  // --db as typed
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--demo") return Demo(out, err);
    // rfind with position 0 tests only the start of the argument, and 7 is the length of
    // "--kind=".
    if (arg.rfind("--kind=", 0) == 0) {
      if (!ParseSyncRunKind(arg.substr(7), &options.kind)) return Usage(err);
    } else if (arg == "--stop-on-error") {
      options.onError = SyncErrorAnswer::kStop;
    } else if (arg == "--no-list") {
      options.listOperations = false;
    } else if (arg.rfind("--db=", 0) == 0) {
      // Five characters is the bare "--db=" without a file name.
      if (arg.size() == 5) return Usage(err);
      typedDatabase = arg.substr(5);
      // Made absolute against the current folder for the run, while the typed form is kept for
      // messages.
      options.syncDatabasePath = std::filesystem::absolute(typedDatabase).string();
    } else if (arg.rfind("--machine-root", 0) == 0) {
      // The value is only skipped here, because ConfigureMachineRoot reads it from argv itself.
      // This branch has to stand before the next one, which refuses options it does not know.
      if (arg == "--machine-root") ++i;  // its folder follows
    } else if (arg.rfind("--", 0) == 0 || count == 2 || arg.empty()) {
      // Also catches a third folder, so the index into typed below never goes past 1.
      return Usage(err);
    } else {
      typed[count++] = arg;
    }
  }
  if (count != 2) return Usage(err);
  // Must come before FindFolder, which compares each folder with the machine root.
  if (ConfigureMachineRoot(argc, argv) != noErr) {
    Say(err, "the machine root must be an existing absolute folder");
    return kSyncExitNotRun;
  }
  // A two-way run needs the conflicts folder's name from the resources.
  if (InitSyncRunProcess() != noErr && options.kind == SyncRunKind::kTwoWay) {
    Say(err, "the resource file " + DefaultApplicationResourcesPath() + " is missing or damaged");
    return kSyncExitNotRun;
  }
  Folder folders[2];
  bool found = true;
  // FindFolder is called before found is tested, so when both folders are wrong the user hears
  // about both at once.
  for (int i = 0; i < 2; ++i) found = FindFolder(typed[i], &folders[i], err) && found;
  // The pair is compared only when both folders were found, as their resolved paths are not filled
  // in otherwise. The database file is checked only for a two-way run that was given --db.
  if (!found || !FoldersMakeAPair(folders[0], folders[1], err) ||
      (options.kind == SyncRunKind::kTwoWay && !typedDatabase.empty() &&
       !DatabaseFileCanBeKept(typedDatabase, options.syncDatabasePath, err))) {
    std::fflush(err);
    return kSyncExitNotRun;
  }
  return RunAndReport(folders, options, out, err);
}
