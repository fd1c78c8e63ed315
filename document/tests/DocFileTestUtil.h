// Fixture of the data-file tests: a temp folder holding the password key and
// the documents, and records freed at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "DocDefaults.h"
#include "DocTestUtil.h"
#include "FileBasics.h"
#include "PackDocWinInfo.h"
#include "PasswordSlots.h"
#include "SandboxRoot.h"

struct DocDeleter {
  void operator()(DocWinInfo* d) const {
    DisposeDocHandles(d);
    DisposeDocWinInfoRecord(d);
  }
};
using DocPtr = std::unique_ptr<DocWinInfo, DocDeleter>;

class DocFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDocumentGlobals();
    SetPasswordKeyFolder(folder_.path().c_str());
  }
  void TearDown() override { SetPasswordKeyFolder(""); }

  static constexpr UInt64 kNow = 3800000000ULL;

  DocPtr NewDoc(UInt16 kind) {
    DocPtr d(NewDocWinInfoRecord());
    static const unsigned char kA[] = "\x08" "Folder A";
    static const unsigned char kB[] = "\x08" "Folder B";
    EXPECT_EQ(InitNewDocWinInfo(d.get(), kind, 4, kNow, {kA, kB}), noErr);
    return d;
  }
  DocPtr EmptyDoc() { return DocPtr(NewDocWinInfoRecord()); }

  std::vector<UInt8> Image(DocWinInfo* d) {
    Handle image;
    EXPECT_EQ(BuildAppFileImage(d, &image), noErr);
    std::vector<UInt8> bytes = HandleBytes(image);
    DisposeHandle(image);
    return bytes;
  }

  static std::vector<UInt8> Settings(const DocWinInfo* d) {
    std::vector<UInt8> r(kDocSettingsSize, 0);
    PackDocWinInfo(d, r.data());
    return r;
  }

  // A new kind-4 document takes this root's startup volume as folder A.
  SandboxRoot sandbox_;
  TempFolder folder_;
};
