// A ScanCallbacks that answers as a user would, from a script: the answers to
// give, question by question, and the point at which the user presses Stop.
// Records every question asked so that tests can check them. For tests and
// the headless demo; one scan at a time.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "ScanCallbacks.h"

class ScriptedScanCallbacks : public ScanCallbacks {
 public:
  // Installs itself on construction and restores the default on destruction.
  ScriptedScanCallbacks();
  ~ScriptedScanCallbacks() override;

  // The script. Answers are taken in order per question; when a question's
  // script is empty the default answer below is given.
  std::deque<SInt16> cantFindAnswers;       // HandleCantFindFolder
  std::deque<SInt16> aliasErrorAnswers;     // AskAliasResolveError
  std::deque<SInt16> aliasInTopAnswers;     // AskAliasWithinTopFolder
  std::deque<Boolean> alreadyScannedAnswers;  // AskFolderAlreadyScanned
  SInt16 defaultCantFind = kCantFindStop;   // a user who gives up
  SInt16 defaultAliasError = kAliasSkip;    // a user who skips broken aliases
  SInt16 defaultAliasInTop = kAliasSkip;
  Boolean defaultAlreadyScanned = false;    // go on
  // The user presses Stop at the n-th cancellation test (from 1); 0 never.
  SInt64 cancelAtTest = 0;

  // What happened.
  SInt64 cancelTests = 0;
  SInt64 scannedFolders = 0;
  SInt64 scannedFiles = 0;
  SInt64 matchedFolders = 0;
  std::vector<std::string> questions;  // one line per question asked, in order

  Boolean IsScanCancelled() override;
  void CountScannedFolder() override { ++scannedFolders; }
  void CountScannedFile() override { ++scannedFiles; }
  void CountMatchedFolder() override { ++matchedFolders; }
  SInt16 AskAliasResolveError(const FSRef* alias, OSErr error) override;
  SInt16 AskAliasWithinTopFolder(const FSRef* alias) override;
  Boolean AskFolderAlreadyScanned(const FSRef* folder) override;
  SInt16 HandleCantFindFolder(Boolean isCopyList, SInt16 listKind, const FolderSpec* entry) override;
};
