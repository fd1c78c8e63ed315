// The talvane_sync program: one synchronisation of two folders from the
// command line, with its plan and its result.
//
//   talvane_sync [--machine-root=<folder>] [--kind=mirror|update|two-way]
//                [--stop-on-error] [--no-list] [--db=<file>] <folder A> <folder B>
//   talvane_sync --demo
//
// Folders may be given relative to the working folder; they must be folders
// under the machine root, neither inside the other. The plan and the result
// go to the output; each problem and each item left alone is one line of
// the error output, naming the item by the folder as it was typed. A full
// disk is one line with the number of items it kept from being copied.
#pragma once

#include <cstdio>

// Exit statuses.
inline constexpr int kSyncExitDone = 0;        // every planned item done, nothing left alone
inline constexpr int kSyncExitProblems = 1;    // the run reported errors, items not done, a folder
                                               // not read or a sync database not saved
inline constexpr int kSyncExitNotRun = 2;      // a usage error, a folder that cannot be used, or
                                               // the program's resource file is missing
inline constexpr int kSyncExitLeftAlone = 3;   // done, but items were left alone (warnings)

// The program: reads its arguments, checks the folders, runs, reports to
// `out` and `err`; the exit status. The resources a run opens stay open
// (the engine's strings point into them); the caller closes them at exit.
[[nodiscard]] int SyncDriverMain(int argc, char** argv, FILE* out, FILE* err);
