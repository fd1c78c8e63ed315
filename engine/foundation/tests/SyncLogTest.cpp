// The sync log: its byte format, replacement of a log of the wrong type,
// trimming, template expansion and concurrent writers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "EngineGlobals.h"
#include "Files.h"
#include "LogRH.h"
#include "MacMemory.h"
#include "SandboxRoot.h"
#include "TestText.h"
#include "ToolboxFiles.h"

namespace {

// A missing file reads as an empty string, so an empty result alone does not prove that the file
// exists.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// UTF-16 big-endian bytes of UTF-8 text.
std::string BE(const char* utf8) {
  // Shifting the units writes the high byte first whatever the byte order of the machine: é
  // becomes 00 E9.
  HFSUniStr255 u = U(utf8);
  std::string out;
  for (int i = 0; i < u.length; ++i) {
    out += char(u.unicode[i] >> 8);
    out += char(u.unicode[i] & 0xFF);
  }
  return out;
}

// The length is given because the text starts with a zero byte, at which a plain C string would
// end.
const std::string kCR("\x00\x0D", 2);

UniLine Line(const char* utf8) {
  HFSUniStr255 u = U(utf8);
  UniLine line;
  line.count = u.length;
  std::memcpy(line.units, u.unicode, u.length * 2);
  return line;
}

// Expands a template with 42 as the value behind ^M and no third string, so ^C yields nothing. The
// result is cut to 255 units to fit the name that Utf8 takes, so longer expansions can't be
// compared here.
std::string Expand(const char* tmpl, UInt64 n1, UInt64 n2, const HFSUniStr255* s1 = nullptr,
                   const HFSUniStr255* s2 = nullptr, UInt32 max = 2047) {
  UniLine in = Line(tmpl), out;
  FormatLogTemplate(&in, &out, max, n1, n2, s1, s2, nullptr, 42);
  HFSUniStr255 u;
  u.length = UInt16(out.count > 255 ? 255 : out.count);
  std::memcpy(u.unicode, out.units, u.length * 2);
  return Utf8(u);
}

// Sets the separators and words by hand, so these tests need no resource file. A test that uses
// another global word must set it itself, as TemplateCodes does with gKilobytesWord.
class SyncLogTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = sandbox_.Root() + "/Logs";
    mkdir(folder_.c_str(), 0755);
    FSRef ref;
    FSCatalogInfo info;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder_.c_str()), &ref, nullptr), noErr);
    ASSERT_EQ(FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr,
                               nullptr),
              noErr);
    gLogFolder = {info.volume, SInt32(info.nodeID)};
    gThousandsSeparator = ',';
    gDecimalSeparator = '.';
    CopyStr31(PStr("MB"), gMegabytesWord);
    CopyStr31(PStr("one"), gFlagOneText);
    CopyStr31(PStr("many"), gFlagOtherText);
  }
  // Also runs after tests that opened no log or have closed it already, so CloseLogFile must
  // accept that state.
  void TearDown() override { CloseLogFile(&gLogFile); }

  // The limit is a local copy, so a value written back by the call is lost.
  // LimitIsClampedAndWrittenBack therefore calls OpenLogFileForWrite directly.
  OSErr Open(const char* name, Boolean limitOn = false, UInt32 limitKB = 128) {
    return OpenLogFileForWrite(PStr(name), limitOn, &limitKB);
  }

  SandboxRoot sandbox_;
  std::string folder_;  // host path of the log folder
};

TEST_F(SyncLogTest, LinesAreBigEndianWithCarriageReturns) {
  ASSERT_EQ(Open("Sync Log"), noErr);
  PutLog(PStr("R\x8Esum\x8E"));  // Mac OS Roman é
  // A null line still writes its CR, which makes an empty line in the log.
  UniPutLog(nullptr, kUniLineCapacity);
  UniLine full;
  full.count = 2047;
  for (auto& u : full.units) u = 'x';
  UniPutLog(&full, kUniLineCapacity);
  // The log is still open here, so the lines must have reached the file without waiting for the
  // close.
  std::string bytes = ReadAll(folder_ + "/Sync Log");
  std::string expect = BE("R\xC3\xA9sum\xC3\xA9") + kCR + kCR;
  for (int i = 0; i < 2047; ++i) expect += std::string("\x00x", 2);
  expect += kCR;
  EXPECT_EQ(bytes, expect);
  HParamBlockRec pb;
  ASSERT_EQ(hdGetFileInfo(PStr("Sync Log"), gLogFolder.vRefNum, gLogFolder.dirID, &pb), noErr);
  EXPECT_EQ(pb.fileParam.ioFlFndrInfo.fdType, FourCC("utxt"));
  EXPECT_EQ(pb.fileParam.ioFlFndrInfo.fdCreator, FourCC("Krev"));
}

TEST_F(SyncLogTest, NoOpenLogWritesNothing) {
  PutLog(PStr("lost"));
  UniLine l = Line("x");
  LogTemplate(&l, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(gLogFile, nullptr);
}

TEST_F(SyncLogTest, LogOfTypeTextIsReplaced) {
  // The creator comes before the type in this call, so the file's type is TEXT. Opening it as a
  // log must empty it and give it type utxt, as 8-bit text can't be continued in UTF-16.
  ASSERT_EQ(hdCreateFile(PStr("Old Log"), gLogFolder.vRefNum, gLogFolder.dirID, FourCC("ttxt"),
                         FourCC("TEXT")),
            noErr);
  std::ofstream(folder_ + "/Old Log", std::ios::binary) << "8-bit text\r";
  ASSERT_EQ(Open("Old Log"), noErr);
  EXPECT_EQ(ReadAll(folder_ + "/Old Log"), "");
  HParamBlockRec pb;
  ASSERT_EQ(hdGetFileInfo(PStr("Old Log"), gLogFolder.vRefNum, gLogFolder.dirID, &pb), noErr);
  EXPECT_EQ(pb.fileParam.ioFlFndrInfo.fdType, FourCC("utxt"));
}

// A log of `lines` lines of 20 units each ("line 00000000000000\r").
std::string MakeLog(const std::string& path, int lines) {
  // "line " and 14 digits make 19 units, and the CR makes 20, which is 40 bytes a line. The
  // trimming test counts on this fixed size.
  std::string text;
  for (int i = 0; i < lines; ++i) {
    char l[32];
    std::snprintf(l, sizeof l, "line %014d", i);
    text += BE(l) + kCR;
  }
  std::ofstream(path, std::ios::binary) << text;
  return text;
}

TEST_F(SyncLogTest, TrimmingKeepsWholeLinesWithinTheLimit) {
  std::string path = folder_ + "/big";
  struct Case {
    int lines;          // 40 bytes each
    bool trimmed;
  };
  // With a limit of 100 KB, 3071 lines (122,840 bytes) stay whole, though they exceed it, and 3072
  // lines (122,880 bytes, exactly 120 KB) are trimmed. The slack saves rewriting the file each
  // time it grows a little past the limit.
  const Case cases[] = {{3000, false}, {3071, false}, {3072, true}, {3750, true}};
  for (const Case& c : cases) {
    std::string before = MakeLog(path, c.lines);
    AdjustLogFileSizeAtPath(path.c_str(), 100);
    std::string after = ReadAll(path);
    if (!c.trimmed) {
      EXPECT_EQ(after, before) << c.lines;
      continue;
    }
    // The result may fall short of 102,400 bytes by one line at most, so 2559 or 2560 lines
    // remain. They must be the end of the old log, starting at the beginning of a line, so the
    // oldest lines are the ones lost.
    EXPECT_LE(after.size(), 102400u) << c.lines;
    EXPECT_GE(after.size(), 102400u - 40) << c.lines;
    EXPECT_EQ(after.size() % 40, 0u);
    EXPECT_EQ(after, before.substr(before.size() - after.size())) << c.lines;
    EXPECT_EQ(after.substr(0, 10), BE("line "));
  }
}

// The limit is held between 32 and 9999 KB, and the caller's variable receives the value in force:
// 10 comes back as 32, and 20000 as 9999.
TEST_F(SyncLogTest, LimitIsClampedAndWrittenBack) {
  struct Case {
    UInt32 in, out;
  };
  const Case cases[] = {{10, 32}, {20000, 9999}, {500, 500}};
  for (const Case& c : cases) {
    UInt32 limit = c.in;
    ASSERT_EQ(OpenLogFileForWrite(PStr("Clamp Log"), true, &limit), noErr);
    EXPECT_EQ(limit, c.out);
    CloseLogFile(&gLogFile);
  }
}

TEST_F(SyncLogTest, TemplateCodes) {
  HFSUniStr255 a = U("Alpha"), b = U("B");
  CopyStr31(PStr("KB"), gKilobytesWord);
  struct Case {
    const char* tmpl;
    UInt64 n1, n2;
    const char* expect;
  };
  // ^1 and ^2 print the two numbers as signed values with separators; ^k and ^K print them as
  // sizes. 1,234,567 bytes are 1.177 MB, and the expected 1.17 shows that decimals are cut, not
  // rounded. ^f picks the word for one or for many by the first number. An unknown code vanishes
  // with its caret, and so does a caret at the end.
  const Case cases[] = {
      {"^1 ^k", 1234567, 0, "1,234,567 1.17 MB"},
      {"^1", UInt64(-1234), 0, "-1,234"},
      {"^2 ^K", 0, 2048, "2,048 2.00 KB"},
      {"^f ^f", 1, 0, "one one"},
      {"^f", 2, 0, "many"},
      {"[^X^9]", 0, 0, "[]"},
      {"end^", 0, 0, "end"},
      {"^A to ^B^C", 0, 0, "Alpha to B"},
      {"#^M #^m", 0, 0, "#42 #42"},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.tmpl, c.n1, c.n2, &a, &b), c.expect) << c.tmpl;
  // A piece goes in whole or not at all; later units still fit.
  EXPECT_EQ(Expand("ab^Acd", 0, 0, &a, nullptr, 4), "abcd");
}

TEST_F(SyncLogTest, HeaderTemplateKeepsRunCodes) {
  HFSUniStr255 a = U("Docs"), b = U(" => "), c = U("Backup");
  UniLine in = Line("^D: ^A^B^C (^1 items)"), out;
  // The limit of 255 units keeps the result within a HFSUniStr255, which is why it is copied below
  // without a cut.
  FillHeaderTemplate(&in, &out, 255, &a, &b, &c);
  HFSUniStr255 u;
  u.length = out.count;
  std::memcpy(u.unicode, out.units, out.count * 2);
  EXPECT_EQ(Utf8(u), "^D: Docs => Backup (^1 items)");
  HFSUniStr255 arrow;
  struct Case {
    SInt16 direction, kind;
    const char* expect;
  };
  // The direction picks the arrow for kind 1, with 0 meaning both ways. Kind 5 gives the two-way
  // arrow even with direction 1.
  const Case cases[] = {{1, 1, " => "}, {2, 1, " <= "}, {0, 1, " <=> "}, {1, 5, " <=> "}};
  for (const Case& k : cases) {
    GetSyncArrowText(k.direction, k.kind, &arrow, false);
    EXPECT_EQ(Utf8(arrow), k.expect);
  }
}

// Two threads write to one log, one through UniPutLog and one through LogTemplate, so both paths
// must share the same protection. Both lines are 255 units and a CR, or 512 bytes: "bbbbb" and 250
// more b's fill the template line.
TEST_F(SyncLogTest, ConcurrentWritersNeverMixLines) {
  ASSERT_EQ(Open("Busy Log"), noErr);
  // The template buffer is made before the threads start, so that its creation is not part of the
  // race.
  AllocLogTemplateBuffer();
  const std::string lineA(255, 'a'), lineB(255, 'b');
  std::thread t1([&] {
    UniLine l = Line(lineA.c_str());
    for (int i = 0; i < 400; ++i) UniPutLog(&l, kUniLineCapacity);
  });
  std::thread t2([&] {
    HFSUniStr255 s = U(lineB.substr(0, 250).c_str());
    UniLine tmpl = Line("bbbbb^A");
    for (int i = 0; i < 400; ++i) LogTemplate(&tmpl, 0, 0, &s, nullptr, nullptr);
  });
  t1.join();
  t2.join();
  std::string bytes = ReadAll(folder_ + "/Busy Log");
  const std::string a = BE(lineA.c_str()) + kCR, bb = BE(lineB.c_str()) + kCR;
  ASSERT_EQ(bytes.size(), 800 * a.size());
  int countA = 0, countB = 0;
  // Equal line lengths let the file be cut into 512-byte pieces. A piece holding parts of both
  // lines matches neither pattern, so the counts would fall below 400.
  for (size_t pos = 0; pos < bytes.size(); pos += a.size()) {
    std::string one = bytes.substr(pos, a.size());
    countA += one == a;
    countB += one == bb;
  }
  EXPECT_EQ(countA, 400);
  EXPECT_EQ(countB, 400);
}

TEST_F(SyncLogTest, RemoteLogRefusesLinks) {
  std::string target = folder_ + "/real";
  std::ofstream(target) << "";
  // "link" and "real" are equally long, so the handle sized for one path also holds the other with
  // its ending zero byte.
  std::string link = folder_ + "/link";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  Handle h = NewHandle(Size(link.size() + 1));
  std::memcpy(*h, link.c_str(), link.size() + 1);
  EXPECT_NE(OpenRemoteLogFile(h), noErr);
  EXPECT_EQ(gLogFile, nullptr);
  std::memcpy(*h, target.c_str(), target.size() + 1);
  ASSERT_EQ(OpenRemoteLogFile(h), noErr);
  // A second open while the log is in use is refused with fBsyErr and must leave the first one
  // working, as the line written next shows.
  EXPECT_EQ(OpenRemoteLogFile(h), fBsyErr);
  PutLog(PStr("x"));
  CloseRemoteLogFile();
  EXPECT_EQ(ReadAll(target), BE("x") + kCR);
  // The handle still belongs to the caller after the log has been opened and closed.
  DisposeHandle(h);
}

}  // namespace
