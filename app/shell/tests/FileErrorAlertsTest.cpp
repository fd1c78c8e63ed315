// The file-error reports as the user sees them, with the shell's own
// definitions of dialog 147, STR# 1013 and the error texts.
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "FileBasicsErrors.h"
#include "FileErrorAlerts.h"
#include "ResourceFile.h"
#include "RezCompiler.h"
#include "SandboxRoot.h"
#include "ShellFixture.h"

namespace {

// Reads a whole source file into a string. A file that cannot be opened gives an empty string and
// no error, so the failure shows up in a later step.
std::string ShellSource(const char* name) {
  std::ifstream in(std::string(TALVANE_SHELL_SOURCE_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Compiles the shell's own definitions, writes them as a resource file into a sandbox folder and
// opens that file, so the alerts find their texts through the normal resource calls. The sandbox
// is made after the base set-up and removed before the base tear-down.
struct FileErrorAlertsTest : ShellTest {
  std::unique_ptr<SandboxRoot> sandbox;
  std::string folder, path;
  // Stays -1 until the file is open, so that a set-up which stopped early closes nothing in
  // TearDown.
  ResFileRefNum file = -1;
  void SetUp() override {
    ShellTest::SetUp();
    std::string message;
    ASSERT_EQ(noErr, AddToolkitDefinitions("", ShellSource("nibs/FileErrors.dlg"), &message)) << message;
    ResourceFileImage image;
    ASSERT_EQ(noErr, CompileResourceDefinitions(ShellSource("FileErrorAlerts.rdef"), "FileErrorAlerts.rdef",
                                                &image, &message))
        << message;
    std::vector<UInt8> bytes;
    ASSERT_EQ(noErr, SerializeResourceFile(image, &bytes));
    sandbox = std::make_unique<SandboxRoot>();
    folder = sandbox->Path("/shell-fileerr");
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    path = folder + "/Errors.rsrc";
    // The stream is a temporary: it is closed at the end of this statement, so the bytes are on
    // disk before the file is opened below.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 std::streamsize(bytes.size()));
    FSRef ref;
    ASSERT_EQ(noErr, FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr));
    ASSERT_EQ(noErr, FSOpenResourceFile(&ref, 0, nullptr, fsRdPerm, &file));
    // ReportFileError sets this global, so it has to start out false for the test to prove
    // anything.
    gCommandStopped = false;
  }
  void TearDown() override {
    if (file > 0) CloseResFile(file);
    sandbox.reset();
    ShellTest::TearDown();
  }
};

TEST_F(FileErrorAlertsTest, FileErrorDialogShowsTheErrorAndAnswersByItselfAfterTenSeconds) {
  SetEventLoopVirtualIdleLimit(60);
  UIDriver driver;
  std::string shown;
  // The action reads the text but presses no button, which leaves the answer to the deadline.
  driver.When("*", [&](UIDriver&) { shown = GetDialogItemShownText(GetDialogFromWindow(FrontWindow()), 3); });
  UInt32 start = TickCount();
  EXPECT_FALSE(ReportFileError(fnfErr));
  EXPECT_EQ("The file could not be found. (error -43)", shown);
  // Ten seconds are 600 ticks. The upper bound leaves 31 more, because the deadline is noticed at
  // an event after it and not at the exact tick.
  EXPECT_GE(TickCount() - start, 600u);
  EXPECT_LE(TickCount() - start, 600u + 31);
  EXPECT_EQ(0u, gModalDefaultDeadline);
  EXPECT_TRUE(gCommandStopped);
  EXPECT_TRUE(GetWindowList().empty());
}

TEST_F(FileErrorAlertsTest, RecordAlertsShowTheirListText) {
  Str255 name;
  P("Backup", name);
  // A full disk has a sentence of its own, without name or number. The other errors fill in the
  // file name and the code, as in ioErr, which is -36.
  struct Case {
    void (*show)(OSErr);
    OSErr err;
    const char* message;
  } cases[] = {
      {ShowWriteHandleError, dskFulErr, "The disk is full. The file could not be saved."},
      {ShowWriteHandleError, ioErr, "The file Backup could not be written (error -36)."},
      {ShowReadHandleError, 111, "The file Backup could not be read (error 111). It may be damaged."},
  };
  for (const Case& c : cases) {
    // The name goes in the second parameter, and it is set again for each case because an alert
    // may change the parameters.
    ParamText(nullptr, name, nullptr, nullptr);
    UIDriver driver;
    std::string message;
    driver.When("StandardAlert", [&](UIDriver& d) {
      message = GetDialogItemShownText(GetDialogFromWindow(UIDriver::FindWindowNamed("StandardAlert")), 5);
      d.PressKey('\r');
    });
    c.show(c.err);
    EXPECT_EQ(c.message, message);
  }
}

}  // namespace
