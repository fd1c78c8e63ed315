// TalvaneInstaller driven by the toolkit's driver, headless, as root, in a
// sandbox root: an install with no running copy, and one whose running copy
// ignores the quit event.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "SandboxRoot.h"

namespace fs = std::filesystem;

namespace {

// Runs the built installer as a separate process and judges it by its exit status, its printed
// snapshots and the files it leaves in the sandbox. The fixture lays out a Talvane bundle, the
// install tool and a home folder; RunInstaller then writes a driver script, starts the program on
// it and collects the output. Each script waits for a window before clicking in it, and takes
// snapshots at the points whose text the test checks. Tests that need an earlier state make it
// first, by an installer run, a helper process or an extra file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class InstallerProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running at all, so no test starts the installer
    // without the rights its tool needs.
    if (geteuid() != 0) GTEST_SKIP() << "the install tool runs as root";
    support_ = sandbox_.Path("/Installer/TalvaneInstaller.app/Contents/SharedSupport");
    const std::string contents = support_ + "/Talvane/Talvane.app/Contents";
    // English.lproj is the only language folder, which is what makes the label end in (EN).
    for (const char* d : {"/MacOS", "/SharedSupport/Wendral.app/Contents/MacOS",
                          "/SharedSupport/TalvaneHelper.app/Contents/MacOS", "/Resources/English.lproj"})
      fs::create_directories(contents + d);
    fs::create_directories(support_ + "/Talvane/Notes");
    for (const char* f : {"/MacOS/Talvane", "/MacOS/Torvik", "/MacOS/Pellam",
                          "/SharedSupport/Wendral.app/Contents/MacOS/Wendral",
                          "/SharedSupport/TalvaneHelper.app/Contents/MacOS/TalvaneHelper"})
      std::ofstream(contents + f) << "program";
    std::ofstream(contents + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>CFBundleVersion</key>\n<string>6.8.2</string>\n</dict>\n</plist>\n";
    fs::copy_file(TOOL_PROGRAM, support_ + "/install_talvane");
    fs::create_directories(sandbox_.Home() + "/Desktop");
    fs::create_directories(sandbox_.Home() + "/.config");
    fs::create_directories(sandbox_.Home() + "/.local/share/applications");
  }
  // Runs the installer with `script`; its standard output.
  std::string RunInstaller(const std::string& script, int* status) {
    const std::string scriptPath = sandbox_.Path("/Library/script");
    std::ofstream(scriptPath) << script;
    // Error output is thrown away so that the result holds only what the driver prints.
    const std::string command = std::string("'") + INSTALLER_PROGRAM + "' --headless --machine-root=" +
                                sandbox_.Root() + " '--shared-support=" + support_ + "' '--ui-script=" + scriptPath +
                                "' 2>/dev/null";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buf[1024];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    // pclose waits for the installer to end, so files are checked only after it has finished. A
    // failed popen or an end by signal gives -1, which can't be mistaken for the exit status 0.
    const int s = p ? pclose(p) : -1;
    *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
  }
  SandboxRoot sandbox_;
  std::string support_;
};

TEST_F(InstallerProgram, InstallsWithNoRunningCopyAndShowsCompletion) {
  int status = -1;
  // The first snapshot is taken before the click and holds the version label and the prompt; the
  // second is taken with the alert up and holds the completion text. Both end up in the same
  // output.
  const std::string out = RunInstaller(
      "wait <Talvane Installer>\nsnapshot\nclick <Talvane Installer> 'INST' 1\nwait <StandardAlert>\nsnapshot\n"
      "clickitem <StandardAlert> 1\n",
      &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("statictext <Version 6.8.2 (EN)>"), std::string::npos) << out;
  EXPECT_NE(out.find("statictext <Click Install to install Talvane.>"), std::string::npos) << out;
  EXPECT_NE(out.find("statictext <Installation is complete.>"), std::string::npos) << out;
  EXPECT_EQ(out.find("Waiting for Talvane to quit"), std::string::npos) << out;
  struct stat st{};
  // lstat looks at the installed file itself, so a link put in its place would not pass for the
  // program it points to.
  ASSERT_EQ(lstat(sandbox_.Path("/Applications/Talvane/Talvane.app/Contents/SharedSupport/TalvaneHelper.app/Contents/"
                                "MacOS/TalvaneHelper")
                      .c_str(),
                  &st),
            0);
  EXPECT_EQ(st.st_uid, 0u);
  // The mask keeps the set-user-ID bit and the write bits of group and others. Mode 04755 gives
  // 04000 and passes; 04775 would give 04020 and fail.
  EXPECT_EQ(st.st_mode & 04022, 04000u);
  EXPECT_EQ(Slurp(sandbox_.Home() + "/.config/dock-favorites"), "Talvane\t/Applications/Talvane/Talvane.app\n");
  EXPECT_FALSE(fs::exists(sandbox_.Home() + "/.talvane_installer_done"));
}

TEST_F(InstallerProgram, RunningCopyThatIgnoresQuitGetsTheDidntQuitSheet) {
  const std::string command = std::string("'") + RUNNING_COPY_PROGRAM + "' --machine-root=" + sandbox_.Root() + " 60";
  FILE* copy = popen(command.c_str(), "r");
  ASSERT_NE(copy, nullptr);
  char line[64] = {0};
  // Waits until the helper reports ready; an installer started earlier could find no running copy
  // and simply install.
  ASSERT_NE(std::fgets(line, sizeof line, copy), nullptr);
  int pid = 0;
  ASSERT_EQ(std::sscanf(line, "ready %d", &pid), 1) << line;
  int status = -1;
  // The second snapshot follows the dismissal of the alert and shows the main window again, with
  // its Install button.
  const std::string out = RunInstaller(
      "wait <Talvane Installer>\nclick <Talvane Installer> 'INST' 1\nwait <StandardAlert>\nsnapshot\n"
      "clickitem <StandardAlert> 1\nsnapshot\n",
      &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("statictext <Talvane did not quit.>"), std::string::npos) << out;
  EXPECT_NE(out.find("statictext <Please quit Talvane and try again.>"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(sandbox_.Path("/Applications/Talvane")));
  // Nothing was installed and the buttons are back.
  EXPECT_NE(out.rfind("button <Install> default bounds"), std::string::npos) << out;
  // The helper ignores the installer's quit event, so it is ended by a signal; pclose would
  // otherwise wait for it.
  kill(pid, SIGTERM);
  pclose(copy);
}

TEST_F(InstallerProgram, UninstallRemovesWhatInstallMade) {
  int status = -1;
  (void)RunInstaller("wait <Talvane Installer>\nclick <Talvane Installer> 'INST' 1\nwait <StandardAlert>\n"
                     "clickitem <StandardAlert> 1\n",
                     &status);
  // The first run's output is ignored, so these two checks prove that it installed something.
  // Without them the absence checks below could pass with nothing to uninstall.
  ASSERT_TRUE(fs::exists(sandbox_.Path("/Applications/Talvane/Talvane.app")));
  ASSERT_TRUE(fs::exists(sandbox_.Home() + "/.local/share/applications/Talvane.desktop"));
  const std::string out = RunInstaller(
      "wait <Talvane Installer>\nclick <Talvane Installer> 'INST' 2\nwait <StandardAlert>\nsnapshot\n"
      "clickitem <StandardAlert> 1\n",
      &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("statictext <Uninstall is complete.>"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(sandbox_.Path("/Applications/Talvane")));
  EXPECT_FALSE(fs::exists(sandbox_.Path("/Applications/Wendral.app")));
  // Slurp returns an empty string for a missing file as well, so either an emptied list or no list
  // is accepted.
  EXPECT_EQ(Slurp(sandbox_.Home() + "/.config/dock-favorites"), "");
  EXPECT_FALSE(fs::exists(sandbox_.Home() + "/.local/share/applications/Talvane.desktop"));
}

TEST_F(InstallerProgram, VersionHistoryOpensOneReadMeWindow) {
  std::ofstream(support_ + "/Talvane/ReadMe.rtf") << "{\\rtf1{\\fonttbl\\f0 Helvetica;}Version 6.8.2\\par Notes}";
  int status = -1;
  // The menu item is chosen twice in a row, and the second choice must not open a second window.
  const std::string out = RunInstaller(
      "wait <Talvane Installer>\nmenu 129 4\nmenu 129 4\nwait <Version History>\nsnapshot\nreadme\n", &status);
  EXPECT_EQ(status, 0) << out;
  const std::size_t first = out.find("window <Version History>");
  ASSERT_NE(first, std::string::npos) << out;
  // The search starts one character after the first match, so it finds only a further window of
  // that name.
  EXPECT_EQ(out.find("window <Version History>", first + 1), std::string::npos) << out;
  // \par splits the text into two printed lines, while the font table's Helvetica must not appear
  // as text.
  EXPECT_NE(out.find("readme <Version 6.8.2>\nreadme <Notes>\n", first), std::string::npos) << out;
  EXPECT_EQ(out.find("Helvetica"), std::string::npos) << out;
}

}  // namespace
