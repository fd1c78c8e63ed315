/*
 * Plays the user's part in a scan by answering its questions from prepared queues. The constructor
 * installs the object as the active callbacks and the destructor uninstalls it, so it must live as
 * long as the scan. Each question is recorded before its answer is taken, which keeps the record
 * in the order asked.
 */
#include "ScriptedScanCallbacks.h"

#include "HFSUniUtils.h"

namespace {

// Takes the next answer off the front of the queue, so one answer serves one question; an empty
// queue gives the fallback each time.
template <typename T>
T Next(std::deque<T>& script, T fallback) {
  if (script.empty()) return fallback;
  T answer = script.front();
  script.pop_front();
  return answer;
}

}  // namespace

ScriptedScanCallbacks::ScriptedScanCallbacks() { InstallScanCallbacks(this); }
ScriptedScanCallbacks::~ScriptedScanCallbacks() { InstallScanCallbacks(nullptr); }

Boolean ScriptedScanCallbacks::IsScanCancelled() {
  ++cancelTests;
  // The counter rises first, so cancelAtTest = 3 lets two tests pass and cancels at the third and
  // all later ones.
  return cancelAtTest > 0 && cancelTests >= cancelAtTest;
}

SInt16 ScriptedScanCallbacks::AskAliasResolveError(const FSRef*, OSErr error) {
  questions.push_back("alias error " + std::to_string(error));
  return Next(aliasErrorAnswers, defaultAliasError);
}

SInt16 ScriptedScanCallbacks::AskAliasWithinTopFolder(const FSRef*) {
  questions.push_back("alias within top folder");
  return Next(aliasInTopAnswers, defaultAliasInTop);
}

Boolean ScriptedScanCallbacks::AskFolderAlreadyScanned(const FSRef*) {
  questions.push_back("folder already scanned");
  return Next(alreadyScannedAnswers, defaultAlreadyScanned);
}

SInt16 ScriptedScanCallbacks::HandleCantFindFolder(Boolean isCopyList, SInt16 listKind,
                                                   const FolderSpec* entry) {
  char name[256];
  // One byte is held back for the terminator written below.
  ByteCount n = UniStrToUTF8Bytes(entry ? &entry->Name : nullptr, name, sizeof name - 1);
  name[n] = 0;
  questions.push_back(std::string("can't find ") + (listKind == kFileListKind ? "file " : "folder ") +
                      name + (isCopyList ? " (copy list)" : ""));
  return Next(cantFindAnswers, defaultCantFind);
}
