// Test fixture of the companion's link: a sandbox machine root with the
// preferences folder made, a virtual clock and an empty link.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AEvent.h"
#include "AppInterfaces.h"
#include "ByteOrder.h"
#include "CommandRunner.h"
#include "DateTimeUtils.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "ProcessClock.h"
#include "Processes.h"
#include "SandboxRoot.h"
#include "TalvaneMain.h"
#include "Wendral.h"

// Gives a test its own sandbox root, pins the clock, preferences, agent kind and process registry
// to known values, and resets the link before and after. The static helpers then build config and
// start files byte by byte: Record appends one tagged record, small encoders make its payload, and
// AliasBlock strings records together into a whole document entry. Tests write the result into the
// preferences folder, where the link's own code reads it. A derived fixture must call this SetUp
// before its own and this TearDown after it.
class CompanionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock comes first because the preferences are initialised with Now() just below, and
    // Now() follows the virtual clock.
    UseVirtualClock(1.8e9);
    config_ = root_.Home() + "/.config";
    std::filesystem::create_directories(config_);
    InitPrefs(config_.c_str(), config_.c_str(), PrefsAppInfo{}, Now());
    prefs_ = GetPrefsFolderPath();
    ASSERT_EQ(config_ + "/Velmar", prefs_);
    ASSERT_FALSE(prefs_.empty());
    ResetWendralLinkForTesting();
    ResetScheduleListForTesting();
    InstallAppleEventHandlers();
    SetWendralPrompts(WendralPrompts{});
    // A fixed agent kind keeps the result from depending on the machine that runs the tests;
    // teardown returns to automatic choice.
    SetWendralAgentKind(WendralAgentKind::kSystemdUnit);
    // The registry lives inside the sandbox, so a companion process given the same root can be
    // seen by the test.
    ASSERT_EQ(noErr, SetProcessRegistryFolder(root_.Root() + "/.talvane_tmp/.talvane_processes"));
  }
  void TearDown() override {
    (void)SetCommandRecorder({});
    ResetWendralLinkForTesting();
    SetWendralAgentKind(WendralAgentKind::kAutomatic);
    while (CountQueuedEvents() > 0) (void)GetNextQueuedEvent();
  }

  static UInt32 Now() {
    UInt32 secs = 0;
    GetDateTime(&secs);
    return secs;
  }

  // A file that is missing or can't be opened gives an empty vector, not an error.
  static std::vector<UInt8> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<UInt8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void WriteBytes(const std::string& path, const std::vector<UInt8>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }

  // Tagged-record builder: a 12-byte header then the payload.
  static void Record(std::vector<UInt8>* out, UInt16 index, const char* type, const std::vector<UInt8>& payload = {}) {
    // Header fields are big-endian: index at 0, zero at 2, type at 4, payload length at 8. Index
    // 1, "NEXT" and BE32(5000) give 00 01 00 00 4E 45 58 54 00 00 00 04, then 00 00 13 88.
    UInt8 header[12];
    PutBE16(header, 0, index);
    PutBE16(header, 2, 0);
    // The type must have at least four characters. Going through UInt8 keeps a character above 127
    // from being sign-extended into its neighbours.
    PutBE32(header, 4, UInt32(UInt8(type[0])) << 24 | UInt32(UInt8(type[1])) << 16 | UInt32(UInt8(type[2])) << 8 | UInt8(type[3]));
    PutBE32(header, 8, UInt32(payload.size()));
    out->insert(out->end(), header, header + 12);
    out->insert(out->end(), payload.begin(), payload.end());
  }
  static std::vector<UInt8> BE32(UInt32 v) {
    std::vector<UInt8> b(4);
    PutBE32(b.data(), 0, v);
    return b;
  }
  // Flags, unit and count fill the first 12 bytes; the other 24 stay zero.
  static std::vector<UInt8> Flag(UInt32 flags, UInt32 unit = 0, SInt32 count = 0) {
    std::vector<UInt8> b(36);
    PutBE32(b.data(), 0, flags);
    PutBE32(b.data(), 4, unit);
    PutBE32(b.data(), 8, UInt32(count));
    return b;
  }
  // A 16-bit count, then one 16-bit unit per input byte, so this holds for ASCII only: "Ab"
  // becomes 00 02 00 41 00 62.
  static std::vector<UInt8> UniName(const std::string& ascii) {
    std::vector<UInt8> b(2 + 2 * ascii.size());
    PutBE16(b.data(), 0, UInt16(ascii.size()));
    for (size_t i = 0; i < ascii.size(); ++i) PutBE16(b.data(), 2 + 2 * i, UInt16(UInt8(ascii[i])));
    return b;
  }
  // A document block naming its document by an alias record.
  static void AliasBlock(std::vector<UInt8>* out, UInt16 n, UInt32 id, const std::string& docPath, UInt32 flags,
                         UInt32 next, bool withAuto = true) {
    Record(out, n, "UQID", BE32(id));
    FSRef ref{};
    Boolean isDir = false;
    // The document must already exist, since the reference and the alias are made from the real
    // file.
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(docPath.c_str()), &ref, &isDir));
    AliasHandle alias = nullptr;
    ASSERT_EQ(noErr, FSNewAlias(nullptr, &ref, &alias));
    const UInt8* a = reinterpret_cast<const UInt8*>(*alias);
    // The alias bytes are copied into the record before the handle is disposed of.
    Record(out, n, "SDOC", std::vector<UInt8>(a, a + GetAliasSize(alias)));
    DisposeHandle(reinterpret_cast<Handle>(alias));
    // Unit 3 with count 2 is the repeat that the schedule list words as "Every 2 days".
    Record(out, n, "FLAG", Flag(flags, 3, 2));
    Record(out, n, "NEXT", BE32(next));
    if (withAuto) Record(out, 30, "AUTO", BE32(0x300));
    Record(out, n, "DEND");
  }
  std::string MakeDocument(const std::string& name) {
    const std::string path = root_.Home() + "/" + name;
    WriteBytes(path, {1, 2, 3});
    return path;
  }

  SandboxRoot root_;
  std::string config_;
  std::string prefs_;
};
