// Running outside programs: always as a program with an argument vector,
// never through a shell, so no byte of an argument (spaces, quotes, ';', '$',
// newlines) is ever interpreted.
//
// Which program runs:
// - a name with a '/' is that path, used as it stands;
// - a bare name is looked up in kCommandSearchPath, a fixed list of system
//   folders. PATH is never read, so neither the caller's environment nor a
//   user's folder can put another program in its place.
// Before anything is spawned, two test and platform seams are consulted:
// - the recorder, when set, takes every command instead: it sees the argument
//   vector and options and returns the wait status to report;
// - a stand-in registered for the program (by the full argv[0], then by its
//   last path component) runs in-process in place of a program Linux lacks.
//
// The child gets the caller's environment, except when the caller runs
// set-user-ID or set-group-ID: then it gets only PATH=kCommandSearchPath, so
// no path or library setting of the invoking user reaches a privileged child.
// Descriptors other than 0, 1 and 2 are never inherited.
//
// Calls may be made from any thread; the recorder and the stand-in table are
// set up by tests and start-up code before commands run.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "MacTypes.h"

// The folders searched for a program named without a '/', in order.
inline constexpr const char* kCommandSearchPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Where a command's output goes.
struct CommandOptions {
  std::string stdoutPath;     // file for standard output; empty: the caller's
  std::string stderrPath;     // file for standard error; empty: the caller's; may equal stdoutPath
  bool appendOutput = false;  // append to the files instead of emptying them first
  bool createNew = false;     // the files must not exist yet (O_EXCL); mode 0600 either way
};

// Runs argv[0] with `argv` and waits for it. Returns the wait status as
// waitpid reports it: 0 for exit 0, n * 256 for exit n, the signal number for
// a program killed by a signal; -1 with errno set when it could not be
// started (no such program, an empty argv, an output file that can't be
// opened). Output files are opened without following a final symbolic link.
[[nodiscard]] int RunCommand(const std::vector<std::string>& argv, const CommandOptions& options = {});

// Starts argv[0] with `argv` and returns without waiting; the child is reaped
// in the background so it never lingers as a zombie. *pid (may be null)
// receives the child's process ID (0 for a recorded or stand-in command; a
// stand-in runs to its end before the call returns). 0, or -1 with errno set
// when it could not be started.
[[nodiscard]] int StartCommandDetached(const std::vector<std::string>& argv,
                                       const CommandOptions& options = {}, pid_t* pid = nullptr);

// The exit code in a wait status from RunCommand: n for exit n; -1 for a
// program ended by a signal or one that never started.
[[nodiscard]] int CommandExitCode(int waitStatus);

// The wait status that an exit with `exitCode` (0..255) gives: exitCode * 256.
[[nodiscard]] constexpr int CommandWaitStatusForExit(int exitCode) { return (exitCode & 0xFF) << 8; }

// The argument vector as one line for logs: the words separated by blanks,
// as they stand (no quoting is added; the line is never executed).
[[nodiscard]] std::string CommandLineText(const std::vector<std::string>& argv);

// The program file that argv0 names, after the fixed search for a bare name;
// empty when there is none that may be executed.
[[nodiscard]] std::string ResolveCommandProgram(const std::string& argv0);

// ---- Seams for tests and for programs Linux lacks -----------------------------

// Takes a command instead of running it; returns the wait status to report.
using CommandRecorder =
    std::function<int(const std::vector<std::string>& argv, const CommandOptions& options)>;

// Sets the recorder (an empty function restores real running). Returns the
// previous one.
CommandRecorder SetCommandRecorder(CommandRecorder recorder);

// A stand-in for a program: runs in-process with the argument vector and the
// options, writing any output to the option files itself, and returns the
// program's exit code (0..255).
using CommandStandIn =
    std::function<int(const std::vector<std::string>& argv, const CommandOptions& options)>;

// Registers `standIn` for `programName` (a bare name such as "launchctl", or
// a full path); an empty function removes the entry.
void RegisterCommandStandIn(const std::string& programName, CommandStandIn standIn);

// Whether a stand-in would take argv0.
[[nodiscard]] bool HasCommandStandIn(const std::string& argv0);
