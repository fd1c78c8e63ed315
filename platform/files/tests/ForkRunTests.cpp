// Fork runs: a write of bytes just read may be copied from the source fork,
// but what arrives is always what the buffer holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ForkRunFixture.h"
#include "SysCalls.h"

namespace {

constexpr ByteCount kRun = (ByteCount(1) << 20) + 8192;  // above the smallest run copied

class ForkRunTest : public ForkRunFixture {
 public:
  void SetUp() override { OpenFiles(kRun + 100, kRun, '\0'); }
  // Reads kRun bytes from offset 50 of the source as a run.
  void ReadRun() {
    ByteCount n = 0;
    ASSERT_EQ(FSReadFork(src, fsFromStart | kForkRunMask, 50, kRun, buffer.data(), &n), noErr);
    ASSERT_EQ(n, kRun);
  }
  // Writes the buffer at offset 10 of the destination; its error.
  OSErr WriteRun(UInt16 mask = kForkRunMask) {
    ByteCount n = 0;
    const OSErr err = FSWriteFork(dst, fsFromStart | mask, 10, kRun, buffer.data(), &n);
    if (err == noErr) {
      EXPECT_EQ(n, kRun);
    }
    return err;
  }
};

TEST_F(ForkRunTest, RunArrivesWholeWithPositionsAsAPlainWrite) {
  ReadRun();
  ASSERT_EQ(WriteRun(), noErr);
  EXPECT_EQ(Written(), Pattern(kRun + 100, 1).substr(50, kRun));
  SInt64 mark = 0;
  ASSERT_EQ(FSGetForkPosition(dst, &mark), noErr);
  EXPECT_EQ(mark, SInt64(10 + kRun));
  ASSERT_EQ(FSGetForkPosition(src, &mark), noErr);
  EXPECT_EQ(mark, SInt64(50 + kRun));
}

// Whatever happened since the read, the destination gets the buffer's bytes.
TEST_F(ForkRunTest, WhatArrivesIsAlwaysTheBuffer) {
  struct Case {
    const char* what;
    void (*after)(ForkRunTest* t);  // between the read and the write
    UInt16 writeMask;
  } cases[] = {
      {"source rewritten", [](ForkRunTest* t) { WriteFile(t->Src(), Pattern(kRun + 100, 2)); },
       kForkRunMask},
      {"source truncated", [](ForkRunTest* t) { ASSERT_EQ(truncate(t->Src().c_str(), 1000), 0); },
       kForkRunMask},
      {"space given back and reused",
       [](ForkRunTest* t) {
         FSForgetForkRuns(t->buffer.data() + 4096, 10);
         t->buffer[5000] = 'X';
       },
       kForkRunMask},
      {"buffer changed, plain write", [](ForkRunTest* t) { t->buffer[7] = 'Y'; }, 0},
      {"another read over part of it",
       [](ForkRunTest* t) {
         ByteCount n = 0;
         ASSERT_EQ(FSReadFork(t->src, fsFromStart, 0, 64, t->buffer.data() + 100, &n), noErr);
         ByteCount m = 0;
         ASSERT_EQ(FSReadFork(t->src, fsFromStart | kForkRunMask, 0, kRun - 2000,
                              t->buffer.data() + 1000, &m),
                   noErr);
       },
       kForkRunMask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Src(), Pattern(kRun + 100, 1));
    ReadRun();
    c.after(this);
    const std::string expected(buffer.begin(), buffer.end());
    ASSERT_EQ(WriteRun(c.writeMask), noErr);
    EXPECT_TRUE(Written() == expected);
    FSForgetForkRuns(buffer.data(), buffer.size());
  }
}

TEST_F(ForkRunTest, InjectedWriteFaultIsStillSeen) {
  ReadRun();
  ScopedSysCallFault fault("pwrite", ENOSPC);
  EXPECT_EQ(WriteRun(), dskFulErr);
  EXPECT_GE(fault.Calls(), 1);
}

TEST_F(ForkRunTest, AWriteOfAnotherLengthUsesTheBuffer) {
  ReadRun();
  buffer[kRun - 1] = 'Z';  // outside the shorter write
  buffer[3] = 'Q';
  ByteCount n = 0;
  ASSERT_EQ(FSWriteFork(dst, fsFromStart | kForkRunMask, 10, kRun - 1, buffer.data(), &n), noErr);
  EXPECT_EQ(n, kRun - 1);
  EXPECT_TRUE(Written() == std::string(buffer.begin(), buffer.end() - 1));
}

}  // namespace
