// Fixture of the sync database tests: a sandbox root holding a package
// document "Doc.talvane" with its "data" folder, and the document record.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "DocDefaults.h"
#include "DocTestUtil.h"
#include "FileBasics.h"
#include "Files.h"
#include "SandboxRoot.h"
#include "SyncDB.h"
#include "SyncInfo.h"

// Gives each test a document record that points at a real package folder on disk. SetUp makes the
// folders, creates the record and has MakePackageDoc fill in where the package and its data folder
// lie. The deleter frees the handles a record holds before the record itself, and also serves
// tests that make further records.
struct SyncDocDeleter {
  void operator()(DocWinInfo* d) const {
    DisposeDocHandles(d);
    DisposeDocWinInfoRecord(d);
  }
};
using SyncDocPtr = std::unique_ptr<DocWinInfo, SyncDocDeleter>;

class SyncDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitDocumentGlobals();
    package_ = sandbox_.Path("/Users/Doc.talvane");
    std::filesystem::create_directories(package_ + "/data");
    doc_.reset(NewDocWinInfoRecord());
    MakePackageDoc(doc_.get(), package_);
  }

  // Fills the location fields of a package document at `package`.
  static void MakePackageDoc(DocWinInfo* d, const std::string& package) {
    Boolean isDir = false;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(package.c_str()), &d->packageRef, &isDir),
              noErr);
    FSRef data;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>((package + "/data").c_str()), &data,
                            &isDir),
              noErr);
    FSCatalogInfo info{};
    ASSERT_EQ(FSGetCatalogInfo(&data, kFSCatInfoNodeID | kFSCatInfoVolume, &info, nullptr, nullptr,
                               nullptr),
              noErr);
    d->docVRefNum = info.volume;
    // The document's directory is the data folder inside the package, while packageRef above names
    // the package itself.
    d->docDirID = SInt32(info.nodeID);
    d->docName = Uni("Doc");
    d->inPackage = 1;
    d->masterSide = 0;
    d->noMaster = 1;
    d->dontCheckConflicts = 0;
  }

  std::string DBPath() const { return package_ + "/db/syncDB"; }

  SandboxRoot sandbox_;
  std::string package_;
  // Declared last, so it is destroyed first and the record goes while the sandbox folders still
  // exist.
  SyncDocPtr doc_;
};
