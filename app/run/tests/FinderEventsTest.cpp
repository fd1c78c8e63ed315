/*
 * Tests the two ways of reaching a file manager: Apple events when a Finder process is registered,
 * and the desktop's own file manager when there is none. The process plays both parts.
 * RegisterFinder makes it the Finder, and FinderHandler decodes what it is sent into gFinderCalls;
 * the installed callbacks fill gShown and gEjected instead. A test therefore checks one set of
 * records for content and the other for being empty. Log lines are kept in memory and read back
 * with DebugLines.
 */
#include "FinderEvents.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Aliases.h"
#include "DebugLog.h"
#include "MacMemory.h"
#include "SandboxRoot.h"

namespace {

std::vector<std::string> gShown;
std::vector<std::string> gEjected;

// One received event in plain values, so that nothing has to be kept of the event itself, which is
// valid only while the handler runs.
struct FinderCall {
  AEEventClass eventClass;
  AEEventID eventID;
  DescType directType;
  std::string directPath;  // an alias's or an FSRef's target
  long selectionCount;
  Boolean data;  // 'setd': the value set
};
std::vector<FinderCall> gFinderCalls;
// The answer FinderHandler gives to a get-data event; a test sets it before the call it examines.
Boolean gIgnoresOwnership = false;

// An empty string stands for a reference that has no path.
std::string RefPath(const FSRef& ref) {
  UInt8 path[4096] = {};
  return FSRefMakePath(&ref, path, sizeof path) == noErr ? reinterpret_cast<const char*>(path) : "";
}

std::string AliasDataPath(const AEDesc& desc) {
  const Size size = AEGetDescDataSize(&desc);
  // The descriptor's data is copied into a handle of its own, because resolving works on an
  // AliasHandle. The handle is freed whether or not the alias resolves.
  Handle h = NewHandle(size);
  (void)AEGetDescData(&desc, *h, size);
  FSRef target;
  Boolean changed = false;
  std::string path;
  if (FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(h), &target, &changed) == noErr)
    path = RefPath(target);
  DisposeHandle(h);
  return path;
}

// The Finder of these tests: this process, registered as one, recording what it is sent.
OSErr FinderHandler(const AppleEvent* event, AppleEvent* reply, SRefCon) {
  // Zeroed, so a parameter the event lacks reads as an empty path, a count of 0 or false.
  FinderCall call{};
  DescType type = 0;
  Size size = 0;
  (void)AEGetAttributePtr(event, keyEventClassAttr, typeType, &type, &call.eventClass, 4, &size);
  (void)AEGetAttributePtr(event, keyEventIDAttr, typeType, &type, &call.eventID, 4, &size);
  AEDesc direct;
  if (AEGetParamDesc(event, keyDirectObject, typeWildCard, &direct) == noErr) {
    call.directType = direct.descriptorType;
    if (direct.descriptorType == typeAlias) call.directPath = AliasDataPath(direct);
    if (direct.descriptorType == typeFSRef) {
      FSRef ref;
      (void)AEGetDescData(&direct, &ref, sizeof ref);
      call.directPath = RefPath(ref);
    }
    if (direct.descriptorType == typeObjectSpecifier) {
      // property 'igpr' of the disk named by the name
      AEDesc record = direct, key, disk;
      // An object specifier holds keyed fields, but the key calls want a record, so the copy is
      // relabelled before its fields are read.
      record.descriptorType = typeAERecord;
      DescType property = 0;
      if (AEGetKeyPtr(&record, keyAEKeyData, typeType, &type, &property, 4, &size) == noErr &&
          property == pIgnorePrivileges && AEGetKeyDesc(&record, keyAEContainer, typeWildCard, &disk) == noErr) {
        // The same relabelling one level down: the container is itself a specifier, and its key
        // data is the disk's name. The type is put back before disposal.
        disk.descriptorType = typeAERecord;
        if (AEGetKeyDesc(&disk, keyAEKeyData, typeUTF8Text, &key) == noErr) {
          // The text has no terminator, so the string is sized from the descriptor first and then
          // filled in place.
          call.directPath.resize(static_cast<size_t>(AEGetDescDataSize(&key)));
          (void)AEGetDescData(&key, call.directPath.data(), AEGetDescDataSize(&key));
          AEDisposeDesc(&key);
        }
        disk.descriptorType = typeObjectSpecifier;
        AEDisposeDesc(&disk);
      }
    }
    AEDisposeDesc(&direct);
  }
  AEDescList selection;
  if (AEGetParamDesc(event, keyFinderSelection, typeAEList, &selection) == noErr) {
    (void)AECountItems(&selection, &call.selectionCount);
    AEDisposeDesc(&selection);
  }
  (void)AEGetParamPtr(event, keyAEData, typeBoolean, &type, &call.data, sizeof call.data, &size);
  // Only the get-data event is a question; the others need no value in the reply.
  if (call.eventID == kAEGetData)
    (void)AEPutParamPtr(reply, keyDirectObject, typeBoolean, &gIgnoresOwnership, sizeof gIgnoresOwnership);
  gFinderCalls.push_back(call);
  return noErr;
}

class FinderEventsTest : public ::testing::Test {
 protected:
  SandboxRoot sandbox_;
  bool finderRegistered_ = false;

  void SetUp() override {
    // A log may still be running from an earlier test. The sink is chosen before InitDebugLog, and
    // the memory ring is what DebugLines later dumps.
    StopDebugLog();
    gLogSinkRequest = kLogMemoryRing;
    InitDebugLog("talvaneApp.log", "Talvane 6.8.2");
    gShown.clear();
    gEjected.clear();
    gFinderCalls.clear();
    // Both callbacks return true, so the code under test takes the request as done, and nothing
    // real is opened or ejected.
    InstallDesktopFileManager({[](const std::vector<std::string>& uris) {
                                 gShown.insert(gShown.end(), uris.begin(), uris.end());
                                 return true;
                               },
                               [](const std::string& mountPoint) {
                                 gEjected.push_back(mountPoint);
                                 return true;
                               }});
  }
  void TearDown() override {
    // Only tests that called RegisterFinder have a process and handlers to remove. The event list
    // must match the one in RegisterFinder, or a handler would stay installed for later tests.
    if (finderRegistered_) {
      UnregisterProcess();
      for (const auto& [c, id] : {std::pair{kFinderEventClass, kFinderPutAway}, std::pair{FourCC("misc"), kFinderReveal},
                                  std::pair{kAECoreSuite, kAEGetData}, std::pair{kAECoreSuite, kAESetData}})
        (void)AERemoveEventHandler(c, id, FinderHandler, false);
    }
    InstallDesktopFileManager({});
    StopDebugLog();
  }
  void RegisterFinder() {
    ASSERT_EQ(noErr, RegisterProcess("Finder", kFinderSignature, kFinderType, "/System/Finder"));
    // Set as soon as the process is registered, so TearDown still undoes it if installing a
    // handler fails below.
    finderRegistered_ = true;
    for (const auto& [c, id] : {std::pair{kFinderEventClass, kFinderPutAway}, std::pair{FourCC("misc"), kFinderReveal},
                                std::pair{kAECoreSuite, kAEGetData}, std::pair{kAECoreSuite, kAESetData}})
      ASSERT_EQ(noErr, AEInstallEventHandler(c, id, FinderHandler, nullptr, false));
  }
  FSRef Ref(const std::string& hostPath) {
    FSRef ref{};
    EXPECT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(hostPath.c_str()), &ref, nullptr));
    return ref;
  }
  // The caller disposes of the alias.
  AliasHandle Alias(const std::string& hostPath) {
    FSRef ref = Ref(hostPath);
    AliasHandle alias = nullptr;
    EXPECT_EQ(noErr, FSNewAliasMinimal(&ref, &alias));
    return alias;
  }
  // 0 means that the volume could not be found out.
  static SInt16 VolumeOf(const FSRef& ref) {
    FSCatalogInfo info{};
    return FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) == noErr ? info.volume : 0;
  }
  static std::string DebugLines() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    DumpDebugLog(0, kDebugRingSize, out);
    // Closing the stream brings `text` and `size` up to date, so both are used only afterwards.
    // The buffer is then ours to free.
    std::fclose(out);
    std::string s(text, size);
    std::free(text);
    return s;
  }
};

TEST(FileURITest, EveryByteThatCouldEndOrSplitTheURIIsEncoded) {
  // Slashes stay as they are, while a comma becomes %2C and a newline %0A. The accented letter is
  // two bytes in UTF-8 and is encoded byte by byte, as %C3%A9.
  const struct {
    const char* path;
    const char* uri;
  } cases[] = {{"/a/b.txt", "file:///a/b.txt"},
               {"/A B/(x),y", "file:///A%20B/%28x%29%2Cy"},
               {"/q'\"`$;\n", "file:///q%27%22%60%24%3B%0A"},
               {"/caf\xc3\xa9", "file:///caf%C3%A9"}};
  for (const auto& c : cases) EXPECT_EQ(FileURIOfPath(c.path), c.uri) << c.path;
}

TEST_F(FinderEventsTest, WithoutAFinderTheDesktopsFileManagerShowsAndEjects) {
  const std::string file = sandbox_.Path("/Users/me/a b,c.txt");
  std::filesystem::create_directories(sandbox_.Path("/Users/me"));
  std::fclose(std::fopen(file.c_str(), "w"));
  RevealInFinder(Ref(file));
  ASSERT_EQ(gShown.size(), 1u);
  EXPECT_EQ(gShown[0], FileURIOfPath(file));
  // The path has a comma in it, so a bare one in the URI would show that encoding was left out.
  EXPECT_EQ(gShown[0].find(','), std::string::npos);

  const std::string volume = sandbox_.AddFolderVolume("Backup");
  DoPutAwayDisk(VolumeOf(Ref(volume)));
  ASSERT_EQ(gEjected.size(), 1u);
  EXPECT_EQ(gEjected[0], volume);

  AliasHandle alias = Alias(file);
  // Without a Finder only events with a desktop counterpart work: an unknown one is reported as
  // not handled, while a reveal goes to the file manager and makes the second entry in gShown.
  EXPECT_EQ(errAEEventNotHandled, SendFinderEvent(FourCC("xxxx"), nullptr, alias, false));
  EXPECT_EQ(noErr, SendFinderEvent(kFinderReveal, nullptr, alias, false));
  EXPECT_EQ(gShown.size(), 2u);
  DisposeHandle(reinterpret_cast<Handle>(alias));
  EXPECT_FALSE(BringFinderToFront());
  AppleEvent event;
  EXPECT_EQ(procNotFound, MakeEventForProcess(kFinderType, kFinderSignature, FourCC("misc"), kFinderReveal, &event));
}

TEST_F(FinderEventsTest, PuttingAwayAVolumeWithoutANameOnlyLogs) {
  // No volume has this number, so its name comes back empty; nothing may be ejected, and the log
  // line is the only trace.
  DoPutAwayDisk(-999);
  EXPECT_TRUE(gEjected.empty());
  EXPECT_NE(DebugLines().find("OpenAFile: DoPutAwayDisk: Couldn't eject, volume name is zero-length."),
            std::string::npos);
}

TEST_F(FinderEventsTest, ARunningFinderIsSentTheEvents) {
  RegisterFinder();
  const std::string volume = sandbox_.AddFolderVolume("Backup");
  const std::string file = volume + "/notes.txt";
  std::fclose(std::fopen(file.c_str(), "w"));
  RevealInFinder(Ref(file));
  DoPutAwayDisk(VolumeOf(Ref(volume)));
  AliasHandle selection = Alias(file), direct = Alias(volume);
  // Sent directly with a selection, unlike the two calls before it, to show that an alias passed
  // as selection arrives as a list of one item.
  EXPECT_EQ(noErr, SendFinderEvent(kFinderPutAway, selection, direct, true));
  DisposeHandle(reinterpret_cast<Handle>(selection));
  DisposeHandle(reinterpret_cast<Handle>(direct));
  ASSERT_EQ(gFinderCalls.size(), 3u);
  EXPECT_EQ(gFinderCalls[0].eventClass, FourCC("misc"));
  EXPECT_EQ(gFinderCalls[0].eventID, kFinderReveal);
  // A reveal carries the file as an FSRef, whereas putting away a disk carries an alias of the
  // volume.
  EXPECT_EQ(gFinderCalls[0].directType, typeFSRef);
  EXPECT_EQ(gFinderCalls[0].directPath, file);
  EXPECT_EQ(gFinderCalls[1].eventClass, kFinderEventClass);
  EXPECT_EQ(gFinderCalls[1].eventID, kFinderPutAway);
  EXPECT_EQ(gFinderCalls[1].directType, typeAlias);
  EXPECT_EQ(gFinderCalls[1].directPath, volume);
  EXPECT_EQ(gFinderCalls[1].selectionCount, 0);
  EXPECT_EQ(gFinderCalls[2].selectionCount, 1);
  // With a Finder registered the desktop's file manager must not be used as well.
  EXPECT_TRUE(gShown.empty());
  EXPECT_TRUE(gEjected.empty());
  EXPECT_TRUE(BringFinderToFront());
}

TEST_F(FinderEventsTest, IgnoreOwnershipIsTurnedOffOnlyWhenItIsOn) {
  HFSUniStr255 name{};
  name.length = 6;
  // Widens each letter to a UTF-16 unit; this works because the name is plain ASCII.
  for (int i = 0; i < 6; ++i) name.unicode[i] = static_cast<UniChar>("Backup"[i]);
  DisableIgnoreOwnership(name);  // no Finder: nothing is sent
  EXPECT_TRUE(gFinderCalls.empty());
  RegisterFinder();
  gIgnoresOwnership = false;
  DisableIgnoreOwnership(name);
  // The setting is off, so the question alone is sent and no change follows.
  ASSERT_EQ(gFinderCalls.size(), 1u);
  EXPECT_EQ(gFinderCalls[0].eventID, kAEGetData);
  EXPECT_EQ(gFinderCalls[0].directType, typeObjectSpecifier);
  EXPECT_EQ(gFinderCalls[0].directPath, "Backup");
  gIgnoresOwnership = true;
  DisableIgnoreOwnership(name);
  // One call from the first round, then a question and a change from this round. The change sets
  // the value to false.
  ASSERT_EQ(gFinderCalls.size(), 3u);
  EXPECT_EQ(gFinderCalls[2].eventClass, kAECoreSuite);
  EXPECT_EQ(gFinderCalls[2].eventID, kAESetData);
  EXPECT_EQ(gFinderCalls[2].directPath, "Backup");
  EXPECT_FALSE(gFinderCalls[2].data);
}

TEST_F(FinderEventsTest, SpecifierHelpersRefuseMissingArguments) {
  AEDesc container, spec;
  AEInitializeDesc(&container);
  AEInitializeDesc(&spec);
  HFSUniStr255 name{};
  EXPECT_EQ(-1, MoreAEOCreateObjSpecifierFormName(cDisk, nullptr, &name, false, &spec));
  EXPECT_EQ(-1, MoreAEOCreateObjSpecifierFormName(cDisk, &container, nullptr, false, &spec));
  EXPECT_EQ(-1, MoreAEOCreateObjSpecifierFormName(cDisk, &container, &name, false, nullptr));
  EXPECT_EQ(-1, CreateDiskPropertySpecifier(nullptr, &spec));
  const SInt32 value = 5;
  // A specifier is only written into an empty descriptor; one that already holds data is refused,
  // as overwriting it would lose that data.
  ASSERT_EQ(noErr, AECreateDesc(typeSInt32, &value, 4, &spec));
  EXPECT_EQ(-1, CreateDiskPropertySpecifier(&name, &spec));  // not a null descriptor
  EXPECT_EQ(noErr, MoreAEDisposeDesc(&spec));
  // After disposal the descriptor is a null one again and could be used as output.
  EXPECT_EQ(spec.descriptorType, typeNull);
  EXPECT_EQ(-1, MoreProcFindProcessBySignature(kFinderSignature, kFinderType, nullptr));
  EXPECT_EQ(-1, MoreProcGetProcessInformation(nullptr, nullptr));
  const std::string log = DebugLines();
  EXPECT_NE(log.find("IgnoreOwnership:MoreAEOCreateObjSpecifierFormName: 'pContainer' is NULL!"), std::string::npos);
  EXPECT_NE(log.find("'objSpec->descriptorType' is not typeNull!"), std::string::npos);
  EXPECT_NE(log.find("IgnoreOwnership:MoreProcFindProcessBySignature: 'pPSN' is NULL!"), std::string::npos);
}

}  // namespace
