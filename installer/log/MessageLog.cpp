/*
 * Collects log lines in one fixed-size memory buffer and writes them to a file on the user's
 * desktop on request. Lines, formatted messages and whole files are appended to the same buffer,
 * and whatever doesn't fit is refused, not cut to the space left. Commands run through here log
 * their command line and, when they fail, what they wrote to stderr. The state is global and has
 * no locking, so callers must not log from several threads at once.
 */
#include "MessageLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "CommandRunner.h"

namespace {

char* gLogData = nullptr;  // kMessageLogCapacity bytes once allocated; never freed
// Bytes in use, never more than kMessageLogCapacity. The buffer has no terminating zero, so this
// is the only mark of its end.
std::size_t gLogUsed = 0;
std::string gErrorFilePath;  // empty until SetErrorFilePath

}  // namespace

void AllocMessageLog() {
  if (gLogData == nullptr) gLogData = static_cast<char*>(std::malloc(kMessageLogCapacity));
}

// Keeps the buffer; new lines overwrite the old bytes.
void ResetMessageLog() { gLogUsed = 0; }

void AddToMessageLog(const char* line) {
  AllocMessageLog();
  if (gLogData == nullptr || line == nullptr) return;
  const std::size_t n = std::strlen(line);
  // The extra byte is the return. A line that doesn't fit is dropped whole, though a shorter one
  // may still go in later.
  if (n + gLogUsed + 1 > kMessageLogCapacity) return;
  std::memcpy(gLogData + gLogUsed, line, n);
  gLogData[gLogUsed + n] = '\r';
  gLogUsed += n + 1;
}

void LogLine(const char* format, ...) {
  // Formatted lines are cut at 511 characters.
  char line[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  AddToMessageLog(line);
}

void AppendFileToMessageLog(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) {
    LogLine("ERROR - couldn't append file to log, path = '%s'.", path);
    return;
  }
  const std::size_t room = kMessageLogCapacity - gLogUsed;
  if (static_cast<unsigned long long>(st.st_size) > room) {
    LogLine("ERROR - size of append file (%d) > available space (%d).", static_cast<int>(st.st_size),
            static_cast<int>(room));
    return;
  }
  // With O_NOFOLLOW the open fails if the path itself is a symbolic link, and nothing is appended.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::unique_ptr<char[]> temp(new char[room > 0 ? room : 1]);
  std::size_t got = 0;
  // Bounded by the room and not by the size from stat, so a file that grew meanwhile can't overrun
  // the buffer.
  while (got < room) {
    const ssize_t r = read(fd, temp.get() + got, room - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  close(fd);
  // The buffer may not exist yet if nothing has been logged; until then gLogUsed is 0 and the room
  // is the full capacity.
  AllocMessageLog();
  if (gLogData == nullptr) return;
  std::memcpy(gLogData + gLogUsed, temp.get(), got);
  gLogUsed += got;
}

std::string MessageLogBytes() { return gLogData ? std::string(gLogData, gLogUsed) : std::string(); }

void WriteMessageLog(const char* home, const char* fileName) {
  if (home == nullptr || fileName == nullptr || std::strlen(home) >= 992) return;
  struct stat st;
  uid_t owner = 0;
  gid_t group = 0;
  if (stat(home, &st) == 0) {
    // The file is given to the owner of the home folder, so a log written by a root process still
    // belongs to the user.
    owner = st.st_uid;
    group = st.st_gid;
  } else {
    LogLine("WriteMessageLog: Error getting stat info for user home folder at path '%s", home);
  }
  // The folders and the file are opened without following links, and the
  // file is made new, so a link or a hard link someone placed at the name is
  // replaced, never written through.
  const int homeFD = open(home, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (homeFD < 0) return;
  const int desktopFD = openat(homeFD, "Desktop", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  close(homeFD);
  if (desktopFD < 0) return;
  unlinkat(desktopFD, fileName, 0);
  const int fd = openat(desktopFD, fileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  close(desktopFD);
  if (fd < 0) return;
  std::size_t done = 0;
  // A short write continues where it stopped. With an empty log the loop is not entered, so a null
  // buffer is not touched and an empty file remains.
  while (done < gLogUsed) {
    const ssize_t w = write(fd, gLogData + done, gLogUsed - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  (void)fchmod(fd, 0644);
  (void)fchown(fd, owner, group);
  close(fd);
}

void SetErrorFilePath(const char* folder) {
  gErrorFilePath = std::string(folder ? folder : "") + "/" + kErrorFileName;
  // A path this long is cleared, and commands then run without an error file.
  if (gErrorFilePath.size() >= 1024) gErrorFilePath.clear();
}

const std::string& ErrorFilePath() { return gErrorFilePath; }

// Returns 0 on success, 1 for an empty argv, and otherwise the command's wait status, which is not
// a plain exit code.
int RunCommandWithErrorFile(const std::vector<std::string>& argv) {
  if (argv.empty()) return 1;
  const std::string commandLine = CommandLineText(argv);
  bool useErrorFile = !gErrorFilePath.empty();
  // The command text and the path count together: 1000 and 30 characters make 1030, so the command
  // runs without the error file.
  if (useErrorFile && commandLine.size() + gErrorFilePath.size() >= 1024) {
    LogLine("* Length of command string with error file path (%d) too long, no error file will be used.",
            static_cast<int>(commandLine.size() + gErrorFilePath.size()));
    useErrorFile = false;
  }
  AddToMessageLog(commandLine.c_str());
  CommandOptions options;
  if (useErrorFile) {
    // Made new each time: whatever stood at the name is removed first.
    unlink(gErrorFilePath.c_str());
    options.stderrPath = gErrorFilePath;
    options.createNew = true;
  }
  int status = RunCommand(argv, options);
  // A negative result becomes the wait status of exit code 127, the shell's code for a command not
  // found, so callers handle one kind of value.
  if (status < 0) status = CommandWaitStatusForExit(127);
  if (!useErrorFile) return status;
  const char* errPath = gErrorFilePath.c_str();
  // Anything a successful command wrote to stderr is discarded with the file.
  if (status == 0) {
    unlink(errPath);
    return 0;
  }
  struct stat st;
  if (lstat(errPath, &st) != 0) {
    LogLine("* Error %d from command, but couldn't open error file at path '%s'", status, errPath);
    return status;
  }
  if (st.st_size == 0) {
    LogLine("* Error %d from command, but error file size is zero.", status);
    return status;
  }
  LogLine("--- sysErr = %d. stderr result: -->", status);
  // Must come before the unlink below, which removes the only copy of the output.
  AppendFileToMessageLog(errPath);
  AddToMessageLog("--- end stderr result ---");
  unlink(errPath);
  return status;
}
