// The message log, the error file and the command runner of the installer and
// of its root tool. One log per process: a fixed buffer of text lines, each
// ended by a carriage return, written whole to the user's Desktop at the end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr std::size_t kMessageLogCapacity = 32768;
inline constexpr const char* kErrorFileName = ".tvInstallErrorFile.txt";

// Allocates the buffer when there is none.
void AllocMessageLog();
// Empties the log.
void ResetMessageLog();
// Appends `line` and a carriage return; a line that does not fit whole is
// dropped whole.
void AddToMessageLog(const char* line);
// printf-style AddToMessageLog; the line is cut at 511 bytes.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends the bytes of the file at `path` (a host path) unchanged.
void AppendFileToMessageLog(const char* path);
// The log's bytes so far.
std::string MessageLogBytes();

// Writes the log to "<home>/Desktop/<fileName>" (home a host path). The file
// is made new (never through a link or over another file's contents) with
// mode 0644 and given to the home folder's owner. Nothing is written for a
// home path of 992 bytes or more or when the Desktop folder is missing.
void WriteMessageLog(const char* home, const char* fileName);

// The error file becomes "<folder>/.tvInstallErrorFile.txt" (a host path).
void SetErrorFilePath(const char* folder);
const std::string& ErrorFilePath();

// Runs argv (never through a shell) and waits; logs `commandLine` first.
// Returns the wait status (0 success, exit n -> n * 256, non-zero when the
// program could not start). While the error file is in use the program's
// standard error goes there and is copied into the log when the command fails.
int RunCommandWithErrorFile(const std::vector<std::string>& argv);
