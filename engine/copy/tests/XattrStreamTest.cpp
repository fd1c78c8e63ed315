// Extended attributes carried with each copied file through the engine's
// ring: real files in a sandbox, copied by the two tasks, then the
// destination's attributes read back.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "CopyEA.h"
#include "DebugLog.h"
#include "MPCopyEngineFixture.h"
#include "MPCopyInternal.h"
#include "MPCopyReadSteps.h"
#include "MacMemory.h"
#include "Metadata.h"
#include "SysCalls.h"

namespace {

using Attrs = std::map<std::string, std::string>;

// The attributes of `path` as the engine sees them, without the Finder
// info and the resource fork (they travel as catalog info and a fork).
Attrs ReadAttrs(const std::string& path) {
  Attrs out;
  const ssize_t size = MetaListXattrs(path.c_str(), nullptr, 0);
  if (size <= 0) return out;
  std::string names(size_t(size), '\0');
  const ssize_t got = MetaListXattrs(path.c_str(), names.data(), names.size());
  EXPECT_EQ(size, got);
  for (size_t at = 0; at < names.size();) {
    const std::string name = names.c_str() + at;
    at += name.size() + 1;
    if (name.empty() || name == kMetaFinderInfoName || name == kMetaResourceForkName) continue;
    const ssize_t len = MetaGetXattr(path.c_str(), name.c_str(), nullptr, 0);
    std::string value(size_t(len < 0 ? 0 : len), '\0');
    if (len > 0) {
      EXPECT_EQ(len, MetaGetXattr(path.c_str(), name.c_str(), value.data(), value.size()));
    }
    out[name] = value;
  }
  return out;
}

void SetAttrs(const std::string& path, const Attrs& attrs) {
  for (const auto& [name, value] : attrs)
    ASSERT_EQ(0, MetaSetXattr(path.c_str(), name.c_str(), value.data(), value.size(), 0)) << name;
}

// The attribute table of one test file.
Attrs ManyKeys(int count, size_t valueSize) {
  Attrs a;
  for (int i = 0; i < count; ++i)
    a["org.test.key" + std::to_string(i)] = Pattern(valueSize, unsigned(i));
  return a;
}

struct XattrStream : EngineFixture {
  static constexpr UInt32 kRing = 256 * 1024;  // pieces of at most 128 KB

  void SetUp() override {
    EngineFixture::SetUp();
    InitDebugLog("talvaneApp.log", "");  // the memory ring only
  }
  void TearDown() override {
    EngineFixture::TearDown();
    StopDebugLog();
  }

  // True when the debug log holds `line`.
  bool Logged(const std::string& line) {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    DumpDebugLog(0, 2000, f);
    std::fclose(f);
    const std::string all(buf, size);
    std::free(buf);
    const bool found = all.find(line) != std::string::npos;
    if (!found) ADD_FAILURE() << all;
    return found;
  }

  // A context that copies attributes with files (a 10.7 system).
  void InitXattrs(UInt32 ring = kRing) {
    Init(ring);
    SetMPCopySysVersion(ctx, 0x1070);
  }

  // Copies the named files from src to dst; the poll's flags.
  UInt32 CopyFiles(std::initializer_list<std::string> names) {
    for (const std::string& n : names) Queue(COPY_FILE, n);
    Start();
    return RunToEnd();
  }

  // Copies "f" (content and one attribute) through folder 2, `deep`, as its
  // source folder (`deepSource`) or its destination folder, then "after"
  // from src to dst; `*flags` are the flags when the run first stops.
  void CopyThroughDeepFolder(const std::string& deep, bool deepSource, UInt32* flags) {
    const std::string from = deepSource ? deep : src;
    WriteFile(from + "/f", "content");
    SetAttrs(from + "/f", {{"org.test.k", "v"}});
    WriteFile(src + "/after", "after");
    ASSERT_EQ(2, AddFolderRecord(deep, "deep"));
    ASSERT_NO_FATAL_FAILURE(InitXattrs());
    ASSERT_NO_FATAL_FAILURE(Queue(COPY_FILE, "f", deepSource ? 2 : 0, deepSource ? 1 : 2));
    ASSERT_NO_FATAL_FAILURE(Queue(COPY_FILE, "after"));
    ASSERT_NO_FATAL_FAILURE(Start());
    *flags = RunToEnd();
  }
};

TEST_F(XattrStream, AttributesOfEverySizeArriveWithTheFile) {
  const struct Case {
    const char* file;
    Attrs attrs;
  } cases[] = {
      {"none", {}},
      {"empty-value", {{"org.test.empty", ""}}},
      {"one-byte", {{"org.test.one", "x"}}},
      {"fixed-buffer-edge", {{"org.test.a", Pattern(kXAttrFixedBufferSize, 1)},
                             {"org.test.b", Pattern(kXAttrFixedBufferSize + 1, 2)}}},
      {"hundred-kb", {{"org.test.big", Pattern(100 * 1024, 3)}}},
      {"many-keys", ManyKeys(300, 40)},
      {"utf8-name", {{"org.test.caf\xC3\xA9", "value"}}},
  };
  InitXattrs();
  for (const Case& c : cases) {
    WriteFile(src + "/" + c.file, Pattern(1000, 7));
    SetAttrs(src + "/" + c.file, c.attrs);
    Queue(COPY_FILE, c.file);
  }
  Start();
  ASSERT_EQ(kCopyFinished, RunToEnd() & (kCopyFinished | kCopyReadErrorPosted | kCopyWriteErrorPosted));
  for (const Case& c : cases) {
    EXPECT_EQ(c.attrs, ReadAttrs(dst + "/" + c.file)) << c.file;
    EXPECT_EQ(Pattern(1000, 7), ReadFile(dst + "/" + c.file)) << c.file;
  }
  EXPECT_FALSE(HasTempFiles(dst));
}

TEST_F(XattrStream, AttributesLargerThanAPieceGoOneByOne) {
  // 3 x 60 KB needs more than half of the 256 KB ring: one message each.
  const Attrs big = ManyKeys(3, 60 * 1024);
  // One value that crosses the piece size by a byte cannot be carried at
  // all; it is left out (and logged) and the run does not hang on it.
  Attrs mixed = {{"org.test.small", "s"}, {"org.test.huge", Pattern(kRing / 2 + 1, 4)}};
  WriteFile(src + "/big", "b");
  WriteFile(src + "/mixed", "m");
  SetAttrs(src + "/big", big);
  SetAttrs(src + "/mixed", mixed);
  InitXattrs();
  ASSERT_TRUE(CopyFiles({"big", "mixed"}) & kCopyFinished);
  EXPECT_EQ(big, ReadAttrs(dst + "/big"));
  mixed.erase("org.test.huge");
  EXPECT_EQ(mixed, ReadAttrs(dst + "/mixed"));
  EXPECT_TRUE(Logged("MPCopyEA:DoReadXAttrsOneByOne: ERROR - attribute 'org.test.huge' needs " +
                     std::to_string(kRing / 2 + 1 + 14 + 12) +
                     " bytes, more than a piece of the copy buffer (" + std::to_string(kRing / 2) +
                     "), NOT COPIED!"));
}

TEST_F(XattrStream, AttributesWaitForRingSpaceBehindTheData) {
  // In a 64 KB ring the forks of each file fill most of it: the attribute
  // list waits for the data to be written and released, then is read again.
  const Attrs attrs = ManyKeys(3, 9 * 1024);
  for (int i = 0; i < 4; ++i) {
    const std::string name = "f" + std::to_string(i);
    WriteFile(src + "/" + name, Pattern(30 * 1024 + size_t(i), unsigned(i)));
    SetAttrs(src + "/" + name, attrs);
  }
  InitXattrs(64 * 1024);
  ASSERT_TRUE(CopyFiles({"f0", "f1", "f2", "f3"}) & kCopyFinished);
  for (int i = 0; i < 4; ++i) {
    const std::string name = "f" + std::to_string(i);
    EXPECT_EQ(attrs, ReadAttrs(dst + "/" + name)) << name;
    EXPECT_EQ(Pattern(30 * 1024 + size_t(i), unsigned(i)), ReadFile(dst + "/" + name)) << name;
  }
}

TEST_F(XattrStream, ReplacedFileTakesTheSourceAttributesOnly) {
  WriteFile(src + "/f", "new");
  SetAttrs(src + "/f", {{"org.test.kept", "new value"}});
  WriteFile(dst + "/f", "old");
  SetAttrs(dst + "/f", {{"org.test.kept", "old value"}, {"org.test.gone", "dest only"}});
  // A source without attributes removes the destination's.
  WriteFile(src + "/bare", "new");
  WriteFile(dst + "/bare", "old");
  SetAttrs(dst + "/bare", {{"org.test.gone", "dest only"}});
  InitXattrs();
  ASSERT_TRUE(CopyFiles({"f", "bare"}) & kCopyFinished);
  EXPECT_EQ((Attrs{{"org.test.kept", "new value"}}), ReadAttrs(dst + "/f"));
  EXPECT_EQ(Attrs{}, ReadAttrs(dst + "/bare"));
  EXPECT_EQ("new", ReadFile(dst + "/f"));
}

TEST_F(XattrStream, ResourceForkTravelsAsAForkOnce) {
  WriteFile(src + "/r", "data");
  const std::string rsrc = Pattern(5000, 5);
  ASSERT_EQ(noErr, MetaWriteWholeResourceFork((src + "/r").c_str(), rsrc.data(), rsrc.size()));
  SetAttrs(src + "/r", {{"org.test.x", "y"}});
  InitXattrs();
  ASSERT_TRUE(CopyFiles({"r"}) & kCopyFinished);
  EXPECT_EQ((Attrs{{"org.test.x", "y"}}), ReadAttrs(dst + "/r"));
  std::string got(rsrc.size(), '\0');
  ssize_t len = MetaGetXattr((dst + "/r").c_str(), kMetaResourceForkName, got.data(), got.size());
  EXPECT_EQ(ssize_t(rsrc.size()), len);
  EXPECT_EQ(rsrc, got);
}

TEST_F(XattrStream, SymbolicLinkGetsItsOwnAttributes) {
  WriteFile(src + "/target", "t");
  ASSERT_EQ(0, symlink("target", (src + "/link").c_str()));
  SetAttrs(src + "/link", {{"org.test.on-link", "L"}});
  InitXattrs();
  ASSERT_TRUE(CopyFiles({"target", "link"}) & kCopyFinished);
  char buf[64] = {0};
  ASSERT_EQ(6, readlink((dst + "/link").c_str(), buf, sizeof buf - 1));
  EXPECT_STREQ("target", buf);
  EXPECT_EQ((Attrs{{"org.test.on-link", "L"}}), ReadAttrs(dst + "/link"));
  EXPECT_EQ(Attrs{}, ReadAttrs(dst + "/target"));  // not set through the link
}

TEST_F(XattrStream, AttributesStayBehindWhenTheJobOrSystemSaysSo) {
  const struct Case {
    SInt32 sysVersion;
    UInt32 mode;
    bool copied;
  } cases[] = {{0x1070, 0, true}, {0x1070, 1, false}, {0x1030, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    WriteFile(src + "/f", "x");
    SetAttrs(src + "/f", {{"org.test.k", "v"}});
    (void)unlink((dst + "/f").c_str());
    if (ctx) {
      ASSERT_EQ(noErr, DisposeMPCopy(ctx));
      ctx = nullptr;
    }
    Init();
    SetMPCopySysVersion(ctx, c.sysVersion);
    job->extAttrMode = c.mode;
    ASSERT_TRUE(CopyFiles({"f"}) & kCopyFinished);
    const Attrs want = c.copied ? Attrs{{"org.test.k", "v"}} : Attrs{};
    EXPECT_EQ(want, ReadAttrs(dst + "/f"));
  }
}

TEST_F(XattrStream, FailedAttributeWriteIsLoggedAndTheFileStillArrives) {
  WriteFile(src + "/f", "content");
  SetAttrs(src + "/f", {{"org.test.a", "1"}, {"org.test.b", "2"}});
  InitXattrs();
  {
    // The first attribute written fails; the next one follows.
    ScopedSysCallFault fault("lsetxattr", EIO, 1, false);
    EXPECT_EQ(kCopyFinished, CopyFiles({"f"}) & (kCopyFinished | kCopyWriteErrorPosted));
    EXPECT_LE(1, fault.Calls());
  }
  EXPECT_EQ("content", ReadFile(dst + "/f"));
  EXPECT_EQ((Attrs{{"org.test.b", "2"}}), ReadAttrs(dst + "/f"));
  EXPECT_TRUE(Logged("MPCopyEA: DoWriteXAttrList: ERROR 5 from 'setxattr' writing attribute 'org.test.a'."));
  EXPECT_TRUE(Logged("MPCopyEA: DoWriteXAttrList: File path is '" + dst + "/SyncTemp1', attribute size = 1."));
  EXPECT_FALSE(HasTempFiles(dst));
}

// A folder whose host path is longer than 2,048 bytes (and shorter than the
// system's limit).
std::string MakeDeepFolder(const std::string& base) {
  std::string path = base;
  for (int i = 0; i < 10; ++i) {
    path += "/" + std::string(220, char('a' + i));
    EXPECT_EQ(0, mkdir(path.c_str(), 0755)) << path.size();
  }
  EXPECT_GT(path.size(), 2048u);
  return path;
}

// The source's and the temporary file's paths are made in buffers of the
// system's path size: a file below a path longer than 2 KB copies with its
// attributes, from a deep source and into a deep destination.
void CopyBelowDeepFolder(XattrStream& t, bool deepSource) {
  const std::string deep = MakeDeepFolder(deepSource ? t.src : t.dst);
  UInt32 flags = 0;
  ASSERT_NO_FATAL_FAILURE(t.CopyThroughDeepFolder(deep, deepSource, &flags));
  EXPECT_EQ(kCopyFinished, flags & (kCopyFinished | kCopyReadErrorPosted | kCopyWriteErrorPosted))
      << std::hex << flags;
  const std::string copied = (deepSource ? t.dst : deep) + "/f";
  EXPECT_EQ("content", ReadFile(copied));
  EXPECT_EQ((Attrs{{"org.test.k", "v"}}), ReadAttrs(copied));
  EXPECT_EQ("after", ReadFile(t.dst + "/after"));
  EXPECT_FALSE(t.HasTempFiles(deepSource ? t.dst : deep));
}

TEST_F(XattrStream, FileBelowASourcePathLongerThanTwoKilobytesCopiesWithItsAttributes) {
  CopyBelowDeepFolder(*this, true);
}

TEST_F(XattrStream, FileIntoADestinationPathLongerThanTwoKilobytesCopiesWithItsAttributes) {
  CopyBelowDeepFolder(*this, false);
}

TEST(XattrNameList, CursorRoutinesSkipBlankedNames) {
  std::vector<char> list = {'a', 'b', '\0', 'c', '\0', 'd', 'e', '\0'};
  EXPECT_EQ(0u, SkipZeroBytes(list, 0, list.size()));
  EXPECT_EQ(3u, BlankNameAndAdvance(&list, 0));
  EXPECT_EQ(3u, SkipZeroBytes(list, 0, list.size()));
  EXPECT_EQ(5u, BlankNameAndAdvance(&list, 3));
  EXPECT_EQ(5u, SkipZeroBytes(list, 0, list.size()));
  EXPECT_EQ(8u, BlankNameAndAdvance(&list, 5));
  EXPECT_EQ(8u, SkipZeroBytes(list, 0, list.size()));
  EXPECT_EQ(8u, SkipZeroBytes(list, 0, 100));  // an end past the list is the list's end
}

}  // namespace
