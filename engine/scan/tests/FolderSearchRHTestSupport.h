// A sandbox volume with a tree to walk, and the arrays and context of one walk.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DebugLog.h"
#include "FolderSearchRH.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"
#include "SandboxRoot.h"
#include "ScriptedScanCallbacks.h"

// A name that is passed on by address must first be kept in a variable, since the string comes
// back by value.
inline HFSUniStr255 Uni(const char* s) {
  HFSUniStr255 u;
  UTF8ToUniStr(s, &u);
  return u;
}

// A name holds at most 255 UTF-16 units, and each takes at most three UTF-8 bytes, so the longest
// needs 765 bytes and fits the buffer. The returned length bounds the string, so no terminator is
// needed.
inline std::string Utf8(const HFSUniStr255* u) {
  char buf[1024];
  ByteCount n = UniStrToUTF8Bytes(u, buf, sizeof buf);
  return std::string(buf, n);
}

// Every test gets fresh arrays and a fresh context. Walks append to the same arrays, so a test may
// walk side 1 and then side 2 and look at both results together.
class WalkFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_ = sandbox_.AddFolderVolume("Work");
    doc_ = std::make_unique<DocWinInfo>();
    context_ = std::make_unique<FolderScanContext>();
    folders_ = NewFolderArray();
    files_ = NewFileArray();
    ASSERT_NE(folders_, nullptr);
    ASSERT_NE(files_, nullptr);
    // The context only borrows these pointers; the fixture owns both arrays and the document.
    context_->folders = folders_;
    context_->files = files_;
    context_->docWinInfo = doc_.get();
    context_->sysVersion = 0x1068;
    context_->noEAComparison = 1;
    // These globals outlive a test, so a cancelled walk or a changed setting would otherwise carry
    // over into the next one.
    gScanCancelled = false;
    gSkipFolderIteratorError = false;
    gConflictsFolderName = HFSUniStr255{};
  }
  void TearDown() override {
    StopDebugLog();
    gLoggingFlags = 0;
    // A failed walk leaves a handle here that the context's own deletion is not relied on to free,
    // so it goes first.
    if (context_->badItemPath != nullptr) DisposeHandle(context_->badItemPath);
    DisposeFolderArray(&folders_);
    DisposeFileArray(&files_);
  }

  // Host path of a path inside the volume ("" the volume root).
  std::string P(const std::string& rel) const { return rel.empty() ? volume_ : volume_ + "/" + rel; }
  // mkdir makes one level only, so parents must be made before their children. A failed assertion
  // leaves this helper, not the calling test.
  void Dir(const std::string& rel) { ASSERT_EQ(mkdir(P(rel).c_str(), 0755), 0) << rel; }
  void File(const std::string& rel, const std::string& data = "x") {
    // The temporary stream closes at the end of the statement, so the data is written out before a
    // walk can start.
    std::ofstream(P(rel), std::ios::binary) << data;
  }
  void Fifo(const std::string& rel) { ASSERT_EQ(mkfifo(P(rel).c_str(), 0644), 0); }
  void Socket(const std::string& rel) {
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = P(rel);
    // The comparison is strict because the terminating zero must fit as well.
    ASSERT_LT(path.size(), sizeof a.sun_path);
    std::strcpy(a.sun_path, path.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // bind made the node in the folder, and closing the descriptor leaves it there for the walk to
    // meet.
    close(s);
  }

  // Walks side `side` with `rel` as the top folder.
  Boolean Walk(const std::string& rel, SInt16 side = 1) {
    FSRef top;
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(P(rel).c_str()), &top, nullptr), noErr);
    FSCatalogInfo info;
    EXPECT_EQ(FSGetCatalogInfo(&top, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr,
                               nullptr),
              noErr);
    topRef_ = top;
    return SearchFolder(context_.get(), &top, info.volume, info.nodeID, folders_, files_,
                        doc_.get(), side, false, false);
  }

  // "name@depth" of every folder record, in array order.
  std::vector<std::string> FolderNames() {
    std::vector<std::string> out;
    for (SInt32 i = 0; i < FolderHeader(folders_)->count; ++i) {
      FolderRecord* r = GetFolderRecord(folders_, i, -1);
      out.push_back(Utf8(GetFolderName(folders_, r)) + "@" + std::to_string(r->depth));
    }
    return out;
  }
  // "folder/name" of every file record, in array order.
  std::vector<std::string> FileNames() {
    std::vector<std::string> out;
    for (SInt32 i = 0; i < FileHeader(files_)->filledFileEntries; ++i) {
      FileRecord* f = GetFileRecord(files_, i, -1);
      FolderRecord* d = GetFolderRecord(folders_, f->folder, -1);
      out.push_back(Utf8(GetFolderName(folders_, d)) + "/" + Utf8(GetFileName(files_, f)));
    }
    return out;
  }
  // Returns the first record of that name at any depth, or -1 when there is none, so names should
  // be unique in a tree that is searched this way.
  SInt32 FolderIndex(const std::string& name) {
    for (SInt32 i = 0; i < FolderHeader(folders_)->count; ++i)
      if (Utf8(GetFolderName(folders_, GetFolderRecord(folders_, i, -1))) == name) return i;
    return -1;
  }

  // The debug file's lines from now on.
  void StartLog(UInt32 categories) {
    gLogSinkRequest = kLogMemoryRing | kLogDebugFile;
    InitDebugLog("walk.log", "");
    SetLoggingFlags(kLogMemoryRing | kLogDebugFile | categories);
  }
  // The newest lines of the memory ring (which needs no descriptor to be written).
  std::string LogText() {
    // This does need a descriptor, so a test that limits descriptors must lift the limit before it
    // reads the log. On failure the text is empty and the caller's searches find nothing.
    FILE* f = tmpfile();
    if (f == nullptr) return {};
    DumpDebugLog(0, kDebugRingSize, f);
    fflush(f);
    rewind(f);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    return text;
  }

  // Declared first and so destroyed last, after the members that work on its volume.
  SandboxRoot sandbox_;
  std::string volume_;
  std::unique_ptr<DocWinInfo> doc_;
  std::unique_ptr<FolderScanContext> context_;
  FolderArray* folders_ = nullptr;
  FileArray* files_ = nullptr;
  FSRef topRef_{};
  ScriptedScanCallbacks callbacks_;
};
