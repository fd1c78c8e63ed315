// The Resource Manager over real files in a sandbox folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <functional>
#include <thread>

#include "MacMemory.h"
#include "Metadata.h"
#include "ResourceTestSupport.h"
#include "Resources.h"
#include "SysCalls.h"

namespace {

constexpr ResType kSTR = FourCC("STR ");
constexpr ResType kSTRList = FourCC("STR#");
// Used for plain bytes, where the tests need no inner structure.
constexpr ResType kData = FourCC("SYNC");

// A missing resource becomes a visible "<null>", so a comparison fails with a readable message
// instead of dereferencing null.
std::string Text(Handle h) {
  if (h == nullptr) return "<null>";
  return std::string(*h, *h + GetHandleSize(h));
}

// Drops the length byte and returns that many characters. Without the UInt8 cast a length over 127
// could turn negative, since char may be signed.
std::string PText(Handle h) {
  if (h == nullptr || GetHandleSize(h) < 1) return "<null>";
  return std::string(*h + 1, *h + 1 + UInt8(**h));
}

// The chain of open files belongs to the process and outlives a test, so each test must leave it
// empty. TearDown runs before `box_` is destroyed, so the files are closed while their folder
// still exists.
class ResourceManager : public ::testing::Test {
 protected:
  void TearDown() override {
    // Documents go first, then the application file beneath them. A test that closes its own file
    // clears `opened_`, or the same number would be closed again here.
    for (ResFileRefNum r : opened_) CloseResFile(r);
    if (ApplicationResFile() != kResFileNotOpened) CloseResFile(ApplicationResFile());
    SetResLoad(true);
  }

  // The opened file becomes the current one, on which the Get1, Count1 and AddResource calls then
  // act.
  ResFileRefNum Open(const std::string& path, SInt8 perm = kResPermReadWrite, bool dataFork = true) {
    ResFileRefNum ref = kResFileNotOpened;
    EXPECT_EQ(OpenResourceFileAtPath(path.c_str(), perm, dataFork, &ref), noErr) << path;
    opened_.push_back(ref);
    return ref;
  }

  // The caller owns the handle until AddResource accepts it; after a refusal it still has to be
  // disposed.
  Handle NewData(const std::string& s) {
    Handle h = nullptr;
    EXPECT_EQ(PtrToHand(s.data(), &h, long(s.size())), noErr);
    return h;
  }

  Sandbox box_;
  std::vector<ResFileRefNum> opened_;
};

TEST_F(ResourceManager, ChainSearchOrderOfGetResourceAndGet1Resource) {
  // ID 1 is in both files with different text, so the result tells which file answered; ID 2 is
  // only in the lower one.
  WriteResourceFile(box_.Path("app.rsrc"), {{kSTR, 1, PStr("app one")}, {kSTR, 2, PStr("app two")}});
  WriteResourceFile(box_.Path("doc"), {{kSTR, 1, PStr("doc one")}});
  ASSERT_EQ(OpenApplicationResources(box_.Path("app.rsrc").c_str()), noErr);
  ResFileRefNum app = ApplicationResFile();
  ResFileRefNum doc = Open(box_.Path("doc"));
  EXPECT_EQ(CurResFile(), doc);

  EXPECT_EQ(PText(GetResource(kSTR, 1)), "doc one");   // the top file wins
  EXPECT_EQ(PText(GetResource(kSTR, 2)), "app two");   // found further down
  EXPECT_EQ(Get1Resource(kSTR, 2), nullptr);            // not in the current file
  EXPECT_EQ(ResError(), resNotFound);
  // Counts across files do not merge equal IDs: one in the document plus two in the application
  // file is 3, though there are only two distinct IDs.
  EXPECT_EQ(CountResources(kSTR), 3);
  EXPECT_EQ(Count1Resources(kSTR), 1);

  UseResFile(app);
  EXPECT_EQ(PText(GetResource(kSTR, 1)), "app one");   // files above the current are skipped
  EXPECT_EQ(CountResources(kSTR), 2);
  // With no separate system file in the chain, the system reference selects the application file.
  UseResFile(kSystemResFile);
  EXPECT_EQ(CurResFile(), app);
  // An unknown number reports an error and leaves the current file as it was.
  UseResFile(999);
  EXPECT_EQ(ResError(), resFNotFound);
  EXPECT_EQ(CurResFile(), app);

  UseResFile(doc);
  CloseResFile(doc);
  opened_.clear();
  EXPECT_EQ(CurResFile(), app);  // the next file down becomes current
}

TEST_F(ResourceManager, SameHandleUntilReleasedAndDetachedHandleIsCallers) {
  WriteResourceFile(box_.Path("f"), {{kData, 128, {1, 2, 3}}});
  Open(box_.Path("f"));
  Handle a = Get1Resource(kData, 128);
  ASSERT_NE(a, nullptr);
  // A loaded resource is not read twice: both callers hold one handle, so a change made through
  // either is seen by both.
  EXPECT_EQ(Get1Resource(kData, 128), a);
  EXPECT_EQ(HomeResFile(a), CurResFile());
  EXPECT_NE(HGetState(a) & kHandleIsResourceMask, 0);
  // Detaching cuts the tie between handle and map. The resource bit and home file go, the bytes
  // stay, and the next Get1Resource has to load a second copy.
  DetachResource(a);
  EXPECT_EQ(ResError(), noErr);
  EXPECT_EQ(HGetState(a) & kHandleIsResourceMask, 0);
  EXPECT_EQ(HomeResFile(a), kResFileNotOpened);
  Handle b = Get1Resource(kData, 128);
  EXPECT_NE(b, a);
  EXPECT_EQ(Text(b), Text(a));
  DisposeHandle(a);  // the detached copy is ours
  // `b` still belongs to the map, so it is given back with ReleaseResource, not DisposeHandle, and
  // must not be used afterwards.
  ReleaseResource(b);
  EXPECT_EQ(ResError(), noErr);
}

TEST_F(ResourceManager, ResLoadOffGivesEmptyHandleThatLoadResourceFills) {
  WriteResourceFile(box_.Path("f"), {{kData, 5, {9, 8, 7, 6}}});
  Open(box_.Path("f"));
  // Kept off only around the one call, since the setting affects later loads on this thread too.
  SetResLoad(false);
  Handle h = Get1Resource(kData, 5);
  SetResLoad(true);
  ASSERT_NE(h, nullptr);
  // The handle is real but empty, so code that needs the length before loading must ask for the
  // size on disk, here 4.
  EXPECT_EQ(GetHandleSize(h), 0);
  EXPECT_EQ(GetResourceSizeOnDisk(h), 4);
  LoadResource(h);
  EXPECT_EQ(Text(h), std::string("\x09\x08\x07\x06"));
}

TEST_F(ResourceManager, AddChangeRemoveAndReopen) {
  ASSERT_EQ(CreateResourceFileAtPath(box_.Path("db").c_str(), true), noErr);
  EXPECT_EQ(CreateResourceFileAtPath(box_.Path("db").c_str(), true), dupFNErr);
  ResFileRefNum ref = Open(box_.Path("db"));
  Str255 name = {5, 'f', 'i', 'r', 's', 't'};
  AddResource(NewData("alpha"), kData, 1456, name);
  ASSERT_EQ(ResError(), noErr);
  Handle h2 = NewData("beta");
  AddResource(h2, kData, 2000, nullptr);
  // Refused because of the handle, not the ID: 2001 is free, but one handle cannot stand for two
  // resources. `h2` stays resource 2000.
  AddResource(h2, kData, 2001, nullptr);
  EXPECT_EQ(ResError(), addResFailed);  // already a resource
  // 1456 and 2000 are taken and neither is in the way, so the search ends at its starting point.
  EXPECT_EQ(Unique1ID(kData), 128);
  UpdateResFile(ref);
  ASSERT_EQ(ResError(), noErr);

  // Grow one in place, remove another, then write through close.
  Handle h1 = Get1Resource(kData, 1456);
  // Growing the handle alone tells the manager nothing; ChangedResource is what marks the new
  // bytes for writing.
  ASSERT_EQ(PtrAndHand("!", h1, 1), noErr);
  ChangedResource(h1);
  EXPECT_EQ(GetResAttrs(h1) & resChanged, resChanged);
  // Releasing now would lose the edit, so the call is refused and `h1` stays loaded.
  ReleaseResource(h1);
  EXPECT_EQ(ResError(), resAttrErr);  // changes not written yet
  // Removal takes the resource out of the map and hands the handle back, so disposing it is the
  // caller's job, and only in this order.
  RemoveResource(h2);
  DisposeHandle(h2);
  CloseResFile(ref);
  opened_.clear();
  ASSERT_EQ(ResError(), noErr);

  // A fresh open reads from disk, so these checks cover what the close wrote: the longer text and
  // the missing resource 2000.
  ref = Open(box_.Path("db"), kResPermRead);
  EXPECT_EQ(Count1Resources(kData), 1);
  Handle back = Get1Resource(kData, 1456);
  EXPECT_EQ(Text(back), "alpha!");
  ResID id = 0;
  ResType type = 0;
  Str255 got = {};
  GetResInfo(back, &id, &type, got);
  EXPECT_EQ(id, 1456);
  EXPECT_EQ(type, kData);
  EXPECT_EQ(std::string(got + 1, got + 1 + got[0]), "first");
  EXPECT_EQ(Get1NamedResource(kData, name), back);
  Handle extra = NewHandle(1);
  AddResource(extra, kData, 3, nullptr);  // read-only: refused, the handle stays ours
  EXPECT_EQ(ResError(), wrPermErr);
  DisposeHandle(extra);
}

TEST_F(ResourceManager, IndexedAccessAndTypes) {
  // The helper groups entries by type in order of first appearance, so the file holds SYNC (10,
  // 11) and then 'STR ', although 'STR ' was given between them.
  WriteResourceFile(box_.Path("f"), {{kData, 10, {1}}, {kSTR, 1, PStr("x")}, {kData, 11, {2}}});
  Open(box_.Path("f"));
  EXPECT_EQ(Count1Types(), 2);
  ResType t = 0;
  // Indexes start at 1. Past the end the type comes back as 0 and a resource as null, as index 0
  // also does below.
  Get1IndType(&t, 2);
  EXPECT_EQ(t, kSTR);
  Get1IndType(&t, 3);
  EXPECT_EQ(t, 0u);
  EXPECT_EQ(Text(Get1IndResource(kData, 2)), std::string("\x02"));
  EXPECT_EQ(Get1IndResource(kData, 3), nullptr);
  EXPECT_EQ(Get1IndResource(kData, 0), nullptr);
}

TEST_F(ResourceManager, DamagedOrMissingFilesAreRefused) {
  std::vector<UInt8> bad = EmptyResourceFileBytes();
  // The offset bytes become 00 00 01 F0 = 496, in a file of 286 bytes.
  bad[7] = 0xF0;  // map offset past the end
  WriteBytes(box_.Path("bad"), bad);
  WriteBytes(box_.Path("empty"), {});
  struct Case {
    const char* leaf;  // file in the sandbox
    OSErr expected;    // what opening it gives
  };
  for (const Case& c : {Case{"bad", mapReadErr}, Case{"empty", eofErr}, Case{"missing", fnfErr}}) {
    // Starts with a plausible number to show that a failed open overwrites it.
    ResFileRefNum ref = 7;
    EXPECT_EQ(OpenResourceFileAtPath(box_.Path(c.leaf).c_str(), kResPermRead, true, &ref),
              c.expected) << c.leaf;
    EXPECT_EQ(ref, kResFileNotOpened);
    EXPECT_EQ(ResError(), c.expected);
  }
}

TEST_F(ResourceManager, OpeningAnOpenFileGivesItsReference) {
  WriteResourceFile(box_.Path("f"), {{kData, 1, {1}}});
  ResFileRefNum first = Open(box_.Path("f"));
  WriteResourceFile(box_.Path("g"), {{kData, 1, {2}}});
  Open(box_.Path("g"));
  ResFileRefNum again = kResFileNotOpened;
  // The file is already open for writing, so the read-only request gives the same reference, not a
  // second map of one file. It also becomes current again, though "g" was opened later.
  ASSERT_EQ(OpenResourceFileAtPath(box_.Path("f").c_str(), kResPermRead, true, &again), noErr);
  EXPECT_EQ(again, first);
  EXPECT_EQ(CurResFile(), first);
}

TEST_F(ResourceManager, ResourceForkFileLivesInTheMetadataStore) {
  std::string doc = box_.Path("Document");
  WriteBytes(doc, {'d', 'a', 't', 'a'});
  // Succeeds on a file that already exists, because it is the resource fork that is missing. The
  // same call further down gives dupFNErr, as the fork is there by then.
  ASSERT_EQ(CreateResourceFileAtPath(doc.c_str(), false), noErr);
  ResFileRefNum ref = Open(doc, kResPermReadWrite, false);
  AddResource(NewData("state"), FourCC("Fast"), 1000, nullptr);
  CloseResFile(ref);
  opened_.clear();
  ASSERT_EQ(ResError(), noErr);
  EXPECT_EQ(ReadBytes(doc), (std::vector<UInt8>{'d', 'a', 't', 'a'}));  // data fork untouched
  EXPECT_EQ(CreateResourceFileAtPath(doc.c_str(), false), dupFNErr);
  ref = Open(doc, kResPermRead, false);
  EXPECT_EQ(Text(Get1Resource(FourCC("Fast"), 1000)), "state");
}

TEST_F(ResourceManager, ReplacingAFileKeepsItsModeAndUserAttributes) {
  // An update swaps a new file in for the old one, so permissions and extended attributes last
  // only if they are carried over.
  std::string path = box_.Path("syncRsrc");
  ASSERT_EQ(CreateResourceFileAtPath(path.c_str(), true), noErr);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  // Some file systems have no user attributes; there this part of the test is skipped and the mode
  // is still checked.
  bool xattrs = setxattr(path.c_str(), "user.test", "v", 1, 0) == 0;
  ResFileRefNum ref = Open(path);
  AddResource(NewData("x"), kData, 1, nullptr);
  UpdateResFile(ref);
  ASSERT_EQ(ResError(), noErr);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file-type bits that stat puts in the same field.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (xattrs) {
    char v[4] = {};
    EXPECT_EQ(getxattr(path.c_str(), "user.test", v, sizeof v), 1);
  }
}

// A write that fails at any step leaves the old file (or fork) as it was, and
// no temporary file behind; the changes stay pending and a later write succeeds.
struct WriteFault {
  const char* call;  // the system call made to fail
  int err;           // its errno
  OSErr expected;    // what UpdateResFile reports
  bool dataFork;     // a data-fork resource file, else a resource fork
};

// ResourceManager is a plain fixture, so the parameter comes in through WithParamInterface rather
// than TestWithParam.
class FailedWrite : public ResourceManager, public ::testing::WithParamInterface<WriteFault> {
 protected:
  // Reads the resource bytes from where this case keeps them, so one test body serves both kinds
  // of file.
  std::vector<UInt8> Stored(const std::string& path) {
    if (GetParam().dataFork) return ReadBytes(path);
    std::vector<UInt8> fork;
    EXPECT_EQ(MetaReadWholeResourceFork(path.c_str(), &fork), noErr);
    return fork;
  }
};

TEST_P(FailedWrite, LeavesOldFileIntact) {
  bool dataFork = GetParam().dataFork;
  std::string path = box_.Path("doc");
  // For a fork case this byte is the data fork; for a data-fork case the resource file written
  // next replaces it.
  WriteBytes(path, {'d'});
  if (dataFork) {
    WriteResourceFile(path, {{kData, 1, {1, 2, 3}}});
  } else {
    ASSERT_EQ(CreateResourceFileAtPath(path.c_str(), false), noErr);
  }
  // Taken before the file is opened, so they show the last good state on disk.
  std::vector<UInt8> before = Stored(path);
  std::vector<std::string> namesBefore = box_.Names();
  ResFileRefNum ref = Open(path, kResPermReadWrite, dataFork);
  AddResource(NewData(std::string(5000, 'z')), kData, 2, nullptr);
  {
    // The fault lasts until the end of this block; the second update below must run outside it.
    ScopedSysCallFault fault(GetParam().call, GetParam().err);
    UpdateResFile(ref);
    EXPECT_EQ(ResError(), GetParam().expected);
  }
  EXPECT_EQ(Stored(path), before);
  EXPECT_EQ(box_.Names(), namesBefore);
  // Nothing is added again, so this write can only change the file if the failed one kept its
  // changes pending.
  UpdateResFile(ref);
  ASSERT_EQ(ResError(), noErr);
  EXPECT_NE(Stored(path), before);
}

// A full disk must come through as dskFulErr and any other failure here as ioErr, whichever step
// failed.
INSTANTIATE_TEST_SUITE_P(ResourceManager, FailedWrite,
                         ::testing::Values(WriteFault{"write", ENOSPC, dskFulErr, true},
                                           WriteFault{"write", EIO, ioErr, true},
                                           WriteFault{"fsync", EIO, ioErr, true},
                                           WriteFault{"renameat2", ENOSPC, dskFulErr, true},
                                           WriteFault{"write", ENOSPC, dskFulErr, false},
                                           WriteFault{"fsync", EIO, ioErr, false},
                                           WriteFault{"renameat2", EIO, ioErr, false}),
                         [](const auto& info) {
                           // The errno is part of the name because "write" occurs twice for files,
                           // with ENOSPC and with EIO; without it two tests would share a name.
                           return std::string(info.param.dataFork ? "file_" : "fork_") +
                                  info.param.call + "_" + std::to_string(info.param.err);
                         });

TEST_F(ResourceManager, CloseThatCannotWriteStillClosesAndKeepsOldFile) {
  std::string path = box_.Path("doc");
  WriteResourceFile(path, {{kData, 1, {1}}});
  std::vector<UInt8> before = ReadBytes(path);
  ResFileRefNum ref = Open(path);
  AddResource(NewData("lost"), kData, 2, nullptr);
  {
    ScopedSysCallFault fault("write", ENOSPC);
    // Unlike UpdateResFile, a close leaves nothing to retry with: it reports the error, drops the
    // added resource and still retires the reference.
    CloseResFile(ref);
    EXPECT_EQ(ResError(), dskFulErr);
  }
  opened_.clear();
  EXPECT_EQ(ReadBytes(path), before);
  UseResFile(ref);
  EXPECT_EQ(ResError(), resFNotFound);
}

// 'STR#' 600 with three items, and a list that claims more items than it holds.
class IndString : public ResourceManager {
 protected:
  // 600 is well formed with an empty string in the middle, 601 has a count that is too high, and
  // 602 is a single byte, too short even for the 2-byte count.
  void SetUp() override {
    std::vector<UInt8> shortList = StrList({"a", "b"});
    shortList[1] = 5;  // claims five items
    WriteResourceFile(box_.Path("app.rsrc"),
                      {{kSTRList, 600, StrList({"zero", "", "KB"})}, {kSTRList, 601, shortList},
                       {kSTRList, 602, {0}}});
    ASSERT_EQ(OpenApplicationResources(box_.Path("app.rsrc").c_str()), noErr);
  }
};

TEST_F(IndString, EdgeCases) {
  struct Case {
    SInt16 list;
    SInt16 index;
    const char* expected;
  };
  // An item that cannot be read gives an empty string. For {601, 3} the count of 5 allows item 3,
  // but the data ends after "b", so the end of the data has to be checked as well as the count.
  const Case cases[] = {
      {600, 1, "zero"}, {600, 2, ""},  {600, 3, "KB"}, {600, 4, ""},  {600, 0, ""},
      {600, -1, ""},    {600, 32767, ""}, {601, 2, "b"}, {601, 3, ""}, {602, 1, ""},
      {999, 1, ""},
  };
  for (const Case& c : cases) {
    Str255 s;
    s[0] = 9;  // stale length must not survive
    GetIndString(s, c.list, c.index);
    EXPECT_EQ(std::string(s + 1, s + 1 + s[0]), c.expected) << c.list << " item " << c.index;
  }
}

TEST_F(ResourceManager, GetStringAndIntlResourcesComeFromTheApplication) {
  std::vector<UInt8> itl0(32, 0);
  itl0[0] = ',';
  itl0[1] = '.';
  itl0[20] = 'h';
  WriteResourceFile(box_.Path("app.rsrc"),
                    {{kSTR, 230, PStr("Prefs")}, {FourCC("itl0"), 0, itl0}});
  // Must come before the application file is opened, since this is the state it checks.
  EXPECT_EQ(GetIntlResource(0), nullptr);  // no application file yet
  EXPECT_EQ(ResError(), resNotFound);
  ASSERT_EQ(OpenApplicationResources(box_.Path("app.rsrc").c_str()), noErr);
  // Has the same type and ID and sits on top of the chain, so an ordinary GetResource would find
  // this one first.
  WriteResourceFile(box_.Path("doc"), {{FourCC("itl0"), 0, std::vector<UInt8>(32, 'x')}});
  Open(box_.Path("doc"));
  Handle intl = GetIntlResource(0);
  ASSERT_NE(intl, nullptr);
  EXPECT_EQ((*intl)[20], 'h');  // the application's, not the open document's
  // 1 is a valid argument whose resource is absent, hence resNotFound; 3 is outside the accepted
  // range and gives paramErr.
  EXPECT_EQ(GetIntlResource(1), nullptr);
  EXPECT_EQ(ResError(), resNotFound);
  EXPECT_EQ(GetIntlResource(3), nullptr);
  EXPECT_EQ(ResError(), paramErr);
  StringHandle s = GetString(230);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(*s + 1, *s + 1 + **s), "Prefs");
}

TEST_F(ResourceManager, ResLoadIsPerThread) {
  WriteResourceFile(box_.Path("f"), {{kData, 5, {1, 2}}});
  Open(box_.Path("f"));
  SetResLoad(false);
  Size seen = -1;
  // The new thread has loading on, although the main thread turned it off before starting it.
  // `seen` is read only after the join, so it needs no lock.
  std::thread other([&] { seen = GetHandleSize(Get1Resource(kData, 5)); });
  other.join();
  SetResLoad(true);
  EXPECT_EQ(seen, 2);
}

TEST_F(ResourceManager, ThreadsShareTheChainSafely) {
  WriteResourceFile(box_.Path("app.rsrc"), {{kSTRList, 600, StrList({"a", "bb", "ccc"})}});
  ASSERT_EQ(OpenApplicationResources(box_.Path("app.rsrc").c_str()), noErr);
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  // Sized before any thread starts, and each thread touches only its own element, so the counters
  // need no lock.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    std::string path = box_.Path("doc" + std::to_string(t));
    ASSERT_EQ(CreateResourceFileAtPath(path.c_str(), true), noErr);
    // `t` and `path` are captured by value because both change or vanish while the thread runs;
    // only `failures` outlives the loop.
    threads.emplace_back([t, path, &failures] {
      for (int round = 0; round < 20; ++round) {
        ResFileRefNum ref = kResFileNotOpened;
        if (OpenResourceFileAtPath(path.c_str(), kResPermReadWrite, true, &ref) != noErr) {
          ++failures[size_t(t)];
          continue;
        }
        Handle h = NewHandle(1);
        **h = char(round);
        AddResource(h, kData, ResID(round), nullptr);  // current file may be another thread's
        if (ResError() != noErr) DisposeHandle(h);     // e.g. the read-only application file
        Str255 s;
        // Whichever document is current, the search goes on down to the application file, so the
        // third item must be found in every round.
        GetIndString(s, 600, 3);
        if (std::string(s + 1, s + 1 + s[0]) != "ccc") ++failures[size_t(t)];
        CloseResFile(ref);
      }
    });
  }
  // The joins come before the counters are read.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

// The build puts "<test program>.rsrc" beside the test program, where the
// default application resource file of a program is looked for.
TEST_F(ResourceManager, BuiltApplicationFileGivesUSSeparators) {
  EXPECT_EQ(DefaultApplicationResourcesPath(),
            std::filesystem::canonical(TALVANE_RESOURCES_TEST_FILE).string());
  ASSERT_EQ(OpenDefaultApplicationResources(), noErr);
  Handle itl0 = GetIntlResource(0);
  ASSERT_NE(itl0, nullptr);
  // The fixed part of an 'itl0' is 32 bytes. Byte 0 is the decimal point, byte 1 the thousands
  // separator and byte 20 the time separator.
  ASSERT_EQ(GetHandleSize(itl0), 32);
  EXPECT_EQ((*itl0)[0], '.');
  EXPECT_EQ((*itl0)[1], ',');
  EXPECT_EQ((*itl0)[20], ':');
  Handle itl1 = GetIntlResource(1);
  ASSERT_NE(itl1, nullptr);
  EXPECT_EQ(GetHandleSize(itl1), 332);
}

TEST_F(ResourceManager, InfoAndAttributesChangeWithTheMapAndProtectionHolds) {
  WriteResourceFile(box_.Path("f"), {{kData, 1, {1}}, {kData, 2, {2}}});
  ResFileRefNum ref = Open(box_.Path("f"));
  Handle one = Get1Resource(kData, 1);
  Str255 renamed = {3, 'n', 'e', 'w'};
  // Done before the update, so the file must show the new ID 10 and name in the place where ID 1
  // stood.
  SetResInfo(one, 10, renamed);
  ASSERT_EQ(ResError(), noErr);
  Handle two = Get1Resource(kData, 2);
  // The attribute takes effect at once: from here on the map refuses to remove, change or rename
  // this resource.
  SetResAttrs(two, resProtected | resPurgeable);
  ASSERT_EQ(ResError(), noErr);
  UpdateResFile(ref);  // the map changed, though no data did
  ASSERT_EQ(ResError(), noErr);

  std::vector<UInt8> bytes = ReadBytes(box_.Path("f"));
  ResourceFileImage image;
  ASSERT_EQ(ParseResourceFile(bytes.data(), bytes.size(), &image), noErr);
  EXPECT_EQ(image.types[0].entries[0].id, 10);
  EXPECT_EQ(std::string(image.types[0].entries[0].name.begin(), image.types[0].entries[0].name.end()),
            "new");
  EXPECT_EQ(image.types[0].entries[1].attributes, resProtected | resPurgeable);

  struct Case {
    const char* what;
    std::function<void()> call;
    OSErr expected;
  };
  // Removing a protected resource has its own error, while changing or renaming it gives
  // resAttrErr. A null handle is reported as no resource at all.
  const Case cases[] = {
      {"remove", [&] { RemoveResource(two); }, rmvResFailed},
      {"change", [&] { ChangedResource(two); }, resAttrErr},
      {"rename", [&] { SetResInfo(two, 3, nullptr); }, resAttrErr},
      {"not a resource", [&] { ChangedResource(nullptr); }, resNotFound},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(ResError(), c.expected) << c.what;
  }
  // Finding it under ID 2 with the same handle shows that neither the removal nor the move to ID 3
  // took partial effect.
  EXPECT_EQ(Get1Resource(kData, 2), two);  // still there, unchanged
}

}  // namespace
