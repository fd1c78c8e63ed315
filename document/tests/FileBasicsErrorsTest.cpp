// The alerts of failed record writes and reads and the file-error dialog,
// seen through stand-ins for the shell's alert and dialog in the hook table.
#include "FileBasicsErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppHooks.h"
#include "DocTestUtil.h"
#include "Dialogs.h"
#include "FileSupport.h"
#include "MacErrors.h"
#include "ResourceFile.h"
#include "Resources.h"
#include "RezCompiler.h"

namespace {

// What the stand-ins were asked to show, with the parameter texts then set.
struct Shown {
  SInt16 list;    // STR# of an alert, or the dialog's ID
  SInt16 item;    // string list item; 0 for the dialog
  UInt32 ticks;   // the dialog's automatic answer
  // Copied during the call, because the next ParamText replaces the texts.
  std::string p[4];
};
std::vector<Shown> gShown;

std::string Params(int i) {
  Str255 t;
  GetParamText(i, t);
  // A Str255 holds its length in byte 0 and its text from byte 1, with no closing zero to rely on.
  return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

void Record(SInt16 list, SInt16 item, UInt32 ticks) {
  gShown.push_back({list, item, ticks, {Params(0), Params(1), Params(2), Params(3)}});
}

SInt16 RecordAlert(SInt16 strListID, SInt16 index) {
  Record(strListID, index, 0);
  return 1;
}

SInt16 RecordDialog(SInt16 dialogID, UInt32 autoAnswerTicks) {
  Record(dialogID, 0, autoAnswerTicks);
  return 1;
}

class FileErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gShown.clear();
    gCommandStopped = false;
    AppHooks hooks;
    hooks.paramText = ParamText;
    hooks.getParamText = GetParamText;
    hooks.errorDlog = RecordAlert;
    hooks.fileErrorDialog = RecordDialog;
    InstallAppHooks(hooks);
    // The literal is split after the length byte because a hex escape takes every hex digit that
    // follows: in "\x03Doc" the D would become part of the number.
    const UInt8 name[] = "\x03" "Doc";
    const UInt8 stale[] = "\x05" "stale";
    // The file name goes in the second text and a marker in the other three, so a test can tell
    // which texts an alert replaced and which it left alone.
    ParamText(stale, name, stale, stale);
  }
  void TearDown() override {
    InstallAppHooks(AppHooks{});
    // resFile_ stays -1 unless OpenErrorTexts opened a file, so tests without one close nothing.
    if (resFile_ > 0) CloseResFile(resFile_);
  }
  // Opens a resource file holding 'ErMs' 43 and a damaged 'ErMs' 44.
  void OpenErrorTexts() {
    // The resource ID is the error number without its sign: 43 serves fnfErr, which is -43. In 44
    // the length byte claims 255 characters but only two follow, so the reader has to stop at
    // "AB".
    const char* defs =
        "resource 'ErMs' 43 { pstring \"The file could not be found.\" }\n"
        "resource 'ErMs' 44 { hex \"FF 41 42\" }\n";  // a length past its end
    ResourceFileImage image;
    std::string message;
    // A failed ASSERT here leaves only this helper; the test that called it goes on.
    ASSERT_EQ(CompileResourceDefinitions(defs, "test", &image, &message), noErr) << message;
    std::vector<UInt8> bytes;
    ASSERT_EQ(SerializeResourceFile(image, &bytes), noErr);
    std::string path = folder_.File("Errors.rsrc");
    WriteBytes(path, bytes);
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
    ASSERT_EQ(FSOpenResourceFile(&ref, 0, nullptr, fsRdPerm, &resFile_), noErr);
  }
  TempFolder folder_;
  ResFileRefNum resFile_ = -1;
};

TEST_F(FileErrorsTest, RecordAlertsPickTheirTextAndKeepTheFileName) {
  struct Case {
    const char* what;
    void (*show)(OSErr);
    OSErr err;
    SInt16 item;
    const char* p0;  // NULL: the parameter texts are left alone
  } cases[] = {
      {"write, disk full", ShowWriteHandleError, dskFulErr, kDiskFullItem, nullptr},
      {"write, other error", ShowWriteHandleError, ioErr, kWriteErrorItem, "-36"},
      {"read, truncated", ShowReadHandleError, kChunkTruncatedErr, kReadErrorItem, "111"},
      {"read, out of memory", ShowReadHandleError, memFullErr, kReadErrorItem, "-108"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Run again for each case, since the previous alert may have replaced the markers that the
    // checks below look for.
    SetUp();
    c.show(c.err);
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0].list, kFileErrorStrings);
    EXPECT_EQ(gShown[0].item, c.item);
    // The disk-full alert leaves all the texts alone. The others put the error number in the first
    // text and empty the third, while the file name in the second survives.
    EXPECT_EQ(gShown[0].p[0], c.p0 ? c.p0 : "stale");
    EXPECT_EQ(gShown[0].p[1], "Doc");
    EXPECT_EQ(gShown[0].p[2], c.p0 ? "" : "stale");
    EXPECT_FALSE(gCommandStopped);
  }
}

TEST_F(FileErrorsTest, AFailedRecordReadShowsItsAlert) {
  std::vector<UInt8> file(20, 0);
  // The header takes 12 bytes with the payload size at offset 8, so 20 bytes leave room for 8, not
  // the 100 claimed.
  PutBE32(file.data(), 8, 100);  // a payload past the end
  UInt32 position = 0;
  FileChunkHeader header;
  Handle payload;
  EXPECT_FALSE(ReadHandle(file.data(), &position, UInt32(file.size()), &header, &payload));
  EXPECT_EQ(payload, nullptr);
  ASSERT_EQ(gShown.size(), 1u);
  EXPECT_EQ(gShown[0].item, kReadErrorItem);
  EXPECT_EQ(gShown[0].p[0], "111");
  // A record that reads shows nothing.
  gShown.clear();
  std::vector<UInt8> good(14, 0);
  // A payload of 2 after the 12-byte header ends exactly at the file's 14 bytes, the largest size
  // that still fits.
  PutBE32(good.data(), 8, 2);
  position = 0;
  ASSERT_TRUE(ReadHandle(good.data(), &position, UInt32(good.size()), &header, &payload));
  DisposeHandle(payload);
  EXPECT_TRUE(gShown.empty());
}

TEST_F(FileErrorsTest, ReportFileErrorShowsTheDialogAndStopsTheCommand) {
  OpenErrorTexts();
  EXPECT_TRUE(ReportFileError(noErr));
  EXPECT_TRUE(gShown.empty());
  EXPECT_FALSE(gCommandStopped);

  struct Case {
    OSErr err;
    const char* text;
  } cases[] = {{fnfErr, "The file could not be found."}, {-44, "AB"}, {ioErr, ""}, {OSErr(-32768), ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    gShown.clear();
    // Cleared for each case, or the flag set by the previous one would satisfy the check below.
    gCommandStopped = false;
    EXPECT_FALSE(ReportFileError(c.err));
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0].list, kFileErrorDialog);
    EXPECT_EQ(gShown[0].ticks, 600u);
    EXPECT_EQ(gShown[0].p[0], c.text);
    // The number is shown even when no text was found, so the dialog still identifies the error.
    EXPECT_EQ(gShown[0].p[1], std::to_string(c.err));
    EXPECT_EQ(gShown[0].p[2], "");
    EXPECT_EQ(gShown[0].p[3], "");
    EXPECT_TRUE(gCommandStopped);
  }
  Str255 text;
  EXPECT_FALSE(GetFileErrorText(noErr, text));
  // The buffer starts uninitialised, so a zero length shows that the call empties it even when it
  // returns false.
  EXPECT_EQ(text[0], 0);

  // Without a dialog installed the command still stops.
  AppHooks noDialog = GetAppHooks();
  // Only the dialog is taken out of the copied table; the parameter text hooks stay in place.
  noDialog.fileErrorDialog = nullptr;
  InstallAppHooks(noDialog);
  gShown.clear();
  gCommandStopped = false;
  EXPECT_FALSE(ReportFileError(ioErr));
  EXPECT_TRUE(gShown.empty());
  EXPECT_TRUE(gCommandStopped);
}

}  // namespace
