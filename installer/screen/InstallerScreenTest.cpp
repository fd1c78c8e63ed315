// The installer's windows on a real X server (Xvfb; skipped without it): the
// main window after start-up and the read-me window with its styled text,
// each on the screen as its drawing and written as a PNG of its size into
// the snapshot folder. With TALVANE_SCREENSHOTS set, the pictures are copied
// there (scripts/screenshots).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "DisplayRender.h"
#include "GtkDisplay.h"
#include "MessageLog.h"
#include "Resources.h"
#include "SandboxRoot.h"
#include "ScreenTesting.h"
#include "ToolkitDisplay.h"

extern char** environ;

// GTK, GLib and fontconfig keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-4\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libfontconfig\n"
         "leak:libpango\nleak:libcairo\nleak:libX11\nleak:libxkbcommon\nleak:libharfbuzz\nleak:libEGL\n"
         "leak:libGLX\nleak:libepoxy\nleak:libgdk_pixbuf\nleak:libpixman\nleak:libfreetype\n";
}

namespace {

// Share of the window's drawn pixels that are dark (text).
double InkedShare(WindowRef w) {
  cairo_surface_t* drawn = RenderWindowImage(w);
  const int width = cairo_image_surface_get_width(drawn), height = cairo_image_surface_get_height(drawn);
  long dark = 0;
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) {
      UInt32 pixel;
      std::memcpy(&pixel, cairo_image_surface_get_data(drawn) + row * cairo_image_surface_get_stride(drawn) + col * 4, 4);
      if (((pixel >> 16) & 0xFF) < 128 && ((pixel >> 8) & 0xFF) < 128 && (pixel & 0xFF) < 128) ++dark;
    }
  cairo_surface_destroy(drawn);
  return double(dark) / double(std::max(1, width * height));
}

// Dark pixels of the window's drawing inside `control`'s bounds.
int InkInControl(WindowRef w, ControlRef control) {
  Rect b{};
  (void)GetControlBounds(control, &b);
  cairo_surface_t* drawn = RenderWindowImage(w);
  const unsigned char* data = cairo_image_surface_get_data(drawn);
  const int stride = cairo_image_surface_get_stride(drawn);
  int ink = 0;
  for (int row = std::max<int>(0, b.top); row < std::min(int(b.bottom), cairo_image_surface_get_height(drawn)); ++row)
    for (int col = std::max<int>(0, b.left); col < std::min(int(b.right), cairo_image_surface_get_width(drawn)); ++col)
      ink += data[row * stride + col * 4 + 1] < 128;
  cairo_surface_destroy(drawn);
  return ink;
}

struct InstallerScreen : ::testing::Test {
  SandboxRoot sandbox;
  std::string support = sandbox.Path("/Installer/TalvaneInstaller.app/Contents/SharedSupport");
  std::unique_ptr<AppDelegate> delegate;

  void SetUp() override {
    if (!TheScreen().installed) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(TheScreen().up) << "no X server or GTK on it";
    ButtonHelp::ResetForTesting();
    ResetMessageLog();
    ASSERT_EQ(noErr, OpenApplicationResources(INSTALLER_RSRC));
    const std::string contents = support + "/Talvane/Talvane.app/Contents";
    std::filesystem::create_directories(contents + "/Resources/English.lproj");
    std::ofstream(contents + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>CFBundleVersion</key>\n<string>6.8.2</string>\n</dict>\n</plist>\n";
    std::ofstream(sandbox.Path("/Installer/TalvaneInstaller.app/Contents/Info.plist"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>CFBundleVersion</key>\n<string>1.0.3</string>\n</dict>\n</plist>\n";
    std::ofstream(support + "/Talvane/ReadMe.rtf")
        << "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\fs24 {\\b\\fs28 Talvane 6.8.2}\\par\\par "
           "Talvane keeps two folders or volumes the same. This version makes scans of large folders faster "
           "and shows the files a run will copy before it starts.\\par\\par {\\i Fixed:} a document whose "
           "folder was renamed now finds it again.}";
    delegate = std::make_unique<AppDelegate>(support, sandbox.Home(),
                                             sandbox.Path("/Installer/TalvaneInstaller.app/Contents/Info.plist"));
    ASSERT_NE(nullptr, delegate->window());
    delegate->applicationDidFinishLaunching();
  }
  void TearDown() override {
    delegate.reset();
    if (ApplicationResFile() != kResFileNotOpened) CloseResFile(ApplicationResFile());
    ButtonHelp::ResetForTesting();
    ResetMessageLog();
  }

  // The window on the screen and in the snapshot folder; kept as "Installer-<name>".
  static void ExpectOnScreenAndSnapshot(WindowRef w, const std::string& name) {
    ::ExpectOnScreenAndSnapshot(w, name, "Installer-" + name);
  }
};

TEST_F(InstallerScreen, TheMainWindowIsOnTheScreenAndInTheSnapshotFolder) {
  // The product's name and tagline pictures are drawn in their views.
  ASSERT_NE(nullptr, delegate->productNameImage());
  ASSERT_NE(nullptr, delegate->taglineImage());
  EXPECT_GT(InkInControl(delegate->window(), delegate->productNameImage()), 200);
  EXPECT_GT(InkInControl(delegate->window(), delegate->taglineImage()), 100);
  ExpectOnScreenAndSnapshot(delegate->window(), SnapshotNameOf(delegate->window()));
}

TEST_F(InstallerScreen, TheReadMeWindowIsOnTheScreenWithItsStyledTextAndInTheSnapshotFolder) {
  delegate->showVersionHistory();
  ReadMeWindow* readMe = delegate->readMeWindow();
  ASSERT_NE(nullptr, readMe);
  ASSERT_NE(nullptr, readMe->textView);
  EXPECT_GT(TEGetStyleRuns(readMe->textView).size(), 2u);
  EXPECT_GT(InkedShare(readMe->readMeWindow), 0.01);  // the text is drawn
  ExpectOnScreenAndSnapshot(readMe->readMeWindow, SnapshotNameOf(readMe->readMeWindow));
}

}  // namespace
