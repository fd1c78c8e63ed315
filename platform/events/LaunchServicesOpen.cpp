// Launch Services opening: applications and bundles started with documents.
#include "LaunchServicesOpen.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "CommandRunner.h"

namespace {

// The path is copied out only when FSRefMakePath succeeds, so on an error *path keeps what it
// held. The call writes a C string into the buffer, which therefore bounds the path and its
// terminator to 4096 bytes.
OSStatus PathOf(const FSRef* ref, std::string* path) {
  std::vector<UInt8> buffer(4096);
  OSErr err = FSRefMakePath(ref, buffer.data(), UInt32(buffer.size()));
  if (err != noErr) return err;
  *path = reinterpret_cast<const char*>(buffer.data());
  return noErr;
}

bool IsRunnableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

OSStatus LSGetApplicationProgram(const FSRef* appRef, std::string* programPath) {
  if (appRef == nullptr || programPath == nullptr) return paramErr;
  programPath->clear();
  std::string path;
  if (OSStatus err = PathOf(appRef, &path); err != noErr) return err;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return MacErrorFromErrno(errno);
  if (S_ISDIR(st.st_mode)) {
    std::string leaf = path.substr(path.find_last_of('/') + 1);
    // For "/Apps/Notes.app" the leaf is "Notes.app", nine bytes, and the program becomes
    // "/Apps/Notes.app/Contents/MacOS/Notes". A folder named just ".app" has four bytes and is
    // refused, as it leaves no program name.
    if (leaf.size() <= 4 || leaf.compare(leaf.size() - 4, 4, ".app") != 0) return kLSApplicationNotFoundErr;
    path += "/Contents/MacOS/" + leaf.substr(0, leaf.size() - 4);
  }
  // Plain files and bundle programs both pass through this test, and *programPath stays empty
  // until it succeeds.
  if (!IsRunnableFile(path)) return kLSNoExecutableErr;
  *programPath = path;
  return noErr;
}

OSStatus LSOpenFromRefSpec(const LSLaunchFSRefSpec* inLaunchSpec, FSRef* outLaunchedRef) {
  if (inLaunchSpec == nullptr || (inLaunchSpec->numDocs != 0 && inLaunchSpec->itemRefs == nullptr)) return paramErr;
  if (inLaunchSpec->appRef == nullptr) return kLSApplicationNotFoundErr;
  std::string program;
  if (OSStatus err = LSGetApplicationProgram(inLaunchSpec->appRef, &program); err != noErr) return err;
  std::vector<std::string> argv{program};
  for (ItemCount i = 0; i < inLaunchSpec->numDocs; ++i) {
    std::string doc;
    // Every document is resolved before anything is started, so one unreadable reference launches
    // nothing.
    if (OSStatus err = PathOf(&inLaunchSpec->itemRefs[i], &doc); err != noErr) return err;
    argv.push_back(doc);
  }
  if (StartCommandDetached(argv) != 0) return errno == ENOENT ? OSStatus(kLSNoExecutableErr) : MacErrorFromErrno(errno);
  if (outLaunchedRef) *outLaunchedRef = *inLaunchSpec->appRef;
  return noErr;
}

OSStatus LSOpenFSRef(const FSRef* inRef, FSRef* outLaunchedRef) {
  if (inRef == nullptr) return paramErr;
  std::string program;
  OSStatus err = LSGetApplicationProgram(inRef, &program);
  // This code covers two cases: a bundle without a runnable program, which keeps the error, and a
  // plain file, which gets the other one. The path is resolved again because the failed call
  // returned none.
  if (err == kLSNoExecutableErr) {
    // A plain file that may not be run is a document: no application knows it.
    std::string path;
    struct stat st;
    if (PathOf(inRef, &path) == noErr && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      return kLSApplicationNotFoundErr;
  }
  if (err != noErr) return err;
  LSLaunchFSRefSpec spec{inRef, 0, nullptr, nullptr, kLSLaunchDefaults, nullptr};
  return LSOpenFromRefSpec(&spec, outLaunchedRef);
}
