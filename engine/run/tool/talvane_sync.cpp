// talvane_sync: one synchronisation of two folders, with its plan and result.
//
//   talvane_sync [--machine-root=<folder>] [--kind=mirror|update|two-way]
//                [--stop-on-error] [--no-list] [--db=<file>] <folder A> <folder B>
//   talvane_sync --demo
//
// Folders are host paths under the machine root. A two-way run keeps the
// pair's sync database in <file>, by default in a file of its own in the
// user's Application Support folder (see DefaultSyncDatabasePath). Exits 0
// when the run finished without an error, 1 when it reported one, left an
// item not done (or could not save its sync database) or could not read a
// folder, 2 on a usage error or when the program's resource file is missing.
// --demo makes two sample trees in a fresh sandbox root under /tmp, runs a
// mirror and then two two-way runs over them, and removes the sandbox.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "MachineRoot.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "SyncRun.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: talvane_sync [--machine-root=<folder>] [--kind=mirror|update|two-way]\n"
               "                    [--stop-on-error] [--no-list] [--db=<file>] <folder A> <folder B>\n"
               "       talvane_sync --demo\n");
  return 2;
}

// Runs one synchronisation and prints its plan and result; true when it
// finished without an error and did every item.
bool RunAndPrint(const std::string& a, const std::string& b, const SyncRunOptions& options) {
  SyncPlan plan;
  SyncResult result;
  const OSErr err = RunSync(a, b, options, &plan, &result);
  std::fputs(FormatSyncPlan(plan).c_str(), stdout);
  std::fputs(FormatSyncResult(result).c_str(), stdout);
  std::fflush(stdout);
  return err == noErr && result.finished && result.notDone.empty() && plan.foldersNotRead.empty() &&
         result.syncDatabaseErr == noErr;
}

// Writes `text` to `path` (making its folders) and dates it `when`.
void PutFile(const std::string& root, const std::string& rel, const std::string& text, time_t when) {
  const std::string path = root + "/" + rel;
  mkdir(root.c_str(), 0755);
  for (size_t i = root.size() + 1; (i = path.find('/', i)) != std::string::npos; ++i)
    mkdir(path.substr(0, i).c_str(), 0755);
  std::ofstream(path, std::ios::binary) << text;
  const timespec times[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void ListTree(const char* title, const std::string& root) {
  std::printf("%s:\n", title);
  std::fflush(stdout);
  const std::string cmd = "cd '" + root + "' && find . -mindepth 1 | LC_ALL=C sort | sed 's/^/  /'";
  if (std::system(cmd.c_str()) != 0) std::printf("  (cannot list)\n");
}

int Demo() {
  SandboxRoot sandbox;
  const std::string volume = sandbox.AddFolderVolume("Demo");
  const std::string a = volume + "/Folder A";
  const std::string b = volume + "/Folder B";
  const time_t base = time(nullptr) - 86400;
  PutFile(a, "Reports/2024.txt", "The 2024 report, final.\n", base + 600);
  PutFile(a, "Reports/2025.txt", "The 2025 report.\n", base);
  PutFile(a, "Photos/beach.raw", std::string(200000, 'p'), base);
  PutFile(a, "todo.txt", "buy milk\n", base);
  PutFile(b, "Reports/2024.txt", "The 2024 report, draft.\n", base);
  PutFile(b, "Old/notes.txt", "notes nobody needs\n", base);
  std::printf("sandbox root %s\n\n== mirror: Folder A -> Folder B\n", sandbox.Root().c_str());
  SyncRunOptions options;
  options.kind = SyncRunKind::kMirror;
  bool ok = RunAndPrint(a, b, options);
  ListTree("Folder B after the mirror", b);

  PutFile(a, "todo.txt", "buy milk\nwater the plants\n", base + 1200);
  PutFile(b, "Reports/2026.txt", "Next year's report, started on B.\n", base + 1200);
  std::printf("\n== two-way: todo.txt changed on A, Reports/2026.txt added on B\n");
  options.kind = SyncRunKind::kTwoWay;
  ok = RunAndPrint(a, b, options) && ok;
  ListTree("Folder A after the two-way run", a);
  ListTree("Folder B after the two-way run", b);

  PutFile(a, "todo.txt", "buy milk\nwater the plants\ncall the plumber\n", base + 1800);
  PutFile(b, "todo.txt", "buy milk\nwater the plants\npost the letter\n", base + 2400);
  std::printf("\n== two-way: todo.txt changed on both sides since the last run\n");
  ok = RunAndPrint(a, b, options) && ok;
  ListTree("Folder A after the second two-way run (A's older edit kept aside)", a);
  std::printf("\ndemo %s; sandbox removed\n", ok ? "finished" : "FAILED");
  return ok ? 0 : 1;
}

int Main(int argc, char** argv) {
  SyncRunOptions options;
  std::string folders[2];
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--demo") return Demo();
    if (arg.rfind("--kind=", 0) == 0) {
      if (!ParseSyncRunKind(arg.substr(7), &options.kind)) return Usage();
    } else if (arg == "--stop-on-error") {
      options.onError = SyncErrorAnswer::kStop;
    } else if (arg == "--no-list") {
      options.listOperations = false;
    } else if (arg.rfind("--db=", 0) == 0) {
      if (arg.size() == 5) return Usage();
      options.syncDatabasePath = std::filesystem::absolute(arg.substr(5)).string();
    } else if (arg.rfind("--machine-root", 0) == 0) {
      if (arg == "--machine-root") ++i;  // its folder follows
    } else if (arg.rfind("--", 0) == 0 || count == 2) {
      return Usage();
    } else {
      folders[count++] = arg;
    }
  }
  if (count != 2) return Usage();
  if (ConfigureMachineRoot(argc, argv) != noErr) {
    std::fprintf(stderr, "talvane_sync: the machine root must be an existing absolute folder\n");
    return 2;
  }
  // A two-way run needs the conflicts folder's name from the resources.
  if (InitSyncRunProcess() != noErr && options.kind == SyncRunKind::kTwoWay) {
    std::fprintf(stderr, "talvane_sync: the resource file %s is missing or damaged\n",
                 DefaultApplicationResourcesPath().c_str());
    return 2;
  }
  return RunAndPrint(folders[0], folders[1], options) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Main(argc, argv);
  // The resources a run opened stay open until now (the engine's strings
  // point into them).
  CloseResFile(ApplicationResFile());
  return status;
}
