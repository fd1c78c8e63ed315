/*
 * Runs a private X server for tests and compares what it shows with the model's own drawing. The
 * constructor starts Xvfb on a free display number, points the process environment at it and only
 * then starts GTK, which reads those variables as it opens the display. The shared instance lives
 * until the process exits, when its destructor closes the display, stops the server and deletes
 * the folder. The checks wait for a window to be displayed before reading pixels, and run the
 * event loop while they wait for a picture file.
 */
#include "ScreenTesting.h"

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

#include "CarbonEvents.h"
#include "DisplayRender.h"
#include "GtkDisplay.h"

extern char** environ;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The argv pointers point into `args`, so they stay valid for the call, and the list must end in a
// null pointer. The caller owns the child and has to reap it with waitpid.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!outPath.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // File actions run in the order they were added, so standard error becomes a copy of the file
    // just opened as standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return err == 0 ? pid : -1;
}

XvfbScreen::XvfbScreen(int firstDisplay, const std::string& folderPrefix) {
  installed = access("/usr/bin/Xvfb", X_OK) == 0 || access("/usr/local/bin/Xvfb", X_OK) == 0;
  if (!installed) return;
  std::string pattern = "/tmp/" + folderPrefix + "-XXXXXX";
  std::vector<char> made(pattern.begin(), pattern.end());
  made.push_back('\0');
  if (mkdtemp(made.data()) == nullptr) return;
  folder = made.data();
  snapshots = folder + "/snapshots";
  if (mkdir(snapshots.c_str(), 0700) != 0) return;
  // A process with pid 1234 and `firstDisplay` 140 starts at 140 + 34 = 174 and goes on with 181,
  // 188 and so forth. A number is passed over when its lock file or its socket exists.
  for (int n = firstDisplay + int(getpid() % 50); n < firstDisplay + 360 && !up; n += 7) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (Exists("/tmp/.X" + std::to_string(n) + "-lock") || Exists(socket)) continue;
    server = Spawn({"Xvfb", ":" + std::to_string(n), "-screen", "0", "1440x900x24", "-nolisten", "tcp"});
    if (server < 0) return;
    // Waits up to 200 times 25 ms, about five seconds, for the socket that shows the server is
    // listening.
    for (int i = 0; i < 200 && !Exists(socket); ++i) {
      int status;
      if (waitpid(server, &status, WNOHANG) == server) break;  // the number was taken meanwhile
      usleep(25000);
    }
    if (!Exists(socket)) {
      kill(server, SIGTERM);
      (void)waitpid(server, nullptr, 0);
      server = -1;
      continue;
    }
    // GTK keeps its settings and recent files under these: the test's, not the user's.
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
      const std::string dir = folder + "/" + var;
      (void)mkdir(dir.c_str(), 0700);
      setenv(var, dir.c_str(), 1);
    }
    setenv("DISPLAY", (":" + std::to_string(n)).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    setenv("GSK_RENDERER", "cairo", 1);
    setenv("GDK_DEBUG", "gl-disable", 1);          // no GL driver loaded for nothing
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GIO_USE_VFS", "local", 1);
    setenv("GIO_MODULE_DIR", folder.c_str(), 1);   // no desktop modules loaded (and unloaded)
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_A11Y", "none", 1);
    up = StartGtkDisplay(GtkDisplayOptions{snapshots}) != nullptr;
  }
}

XvfbScreen::~XvfbScreen() {
  // GTK lets go of the server before it stops (a lost connection ends the process).
  if (up) gdk_display_close(gdk_display_get_default());
  if (server > 0) {
    kill(server, SIGTERM);
    (void)waitpid(server, nullptr, 0);
  }
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
}

// The function's static is built once, so arguments of later calls have no effect. A program that
// wants its own display range must make its call before anything calls this with the defaults.
XvfbScreen& TheScreen(int firstDisplay, const std::string& folderPrefix) {
  static XvfbScreen screen(firstDisplay, folderPrefix);
  return screen;
}

double ScreenDifference(WindowRef w) {
  if (!WaitUntilDisplayed(w, 10)) return 1;
  cairo_surface_t* shot = CaptureDisplayWindow(w);
  if (shot == nullptr) return 1;
  cairo_surface_t* drawn = RenderWindowImage(w);
  const int width = cairo_image_surface_get_width(drawn), height = cairo_image_surface_get_height(drawn);
  long differ = 0;
  if (width != cairo_image_surface_get_width(shot) || height != cairo_image_surface_get_height(shot)) {
    differ = long(width) * height;  // not the window drawn
  } else {
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        UInt32 want, got;
        std::memcpy(&want, cairo_image_surface_get_data(drawn) + row * cairo_image_surface_get_stride(drawn) + col * 4,
                    4);
        std::memcpy(&got, cairo_image_surface_get_data(shot) + row * cairo_image_surface_get_stride(shot) + col * 4,
                    4);
        // Shifts 0, 8 and 16 pick blue, green and red; alpha is left out. The largest channel
        // difference decides: 128 against 156 is 28 and counts, 128 against 152 is 24 and does
        // not.
        int worst = 0;
        for (int shift : {0, 8, 16})
          worst = std::max(worst, std::abs(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF)));
        if (worst > 24) ++differ;  // more than anti-aliasing makes
      }
    }
  }
  cairo_surface_destroy(shot);
  cairo_surface_destroy(drawn);
  return double(differ) / double(std::max(1, width * height));
}

void ExpectOnScreenAndSnapshot(WindowRef w, const std::string& name, const std::string& keepAs) {
  ASSERT_NE(nullptr, w) << name;
  ASSERT_TRUE(WaitUntilDisplayed(w, 10)) << name;
  EXPECT_LT(ScreenDifference(w), 0.005) << name;
  const std::string png = TheScreen().snapshots + "/" + name + ".png";
  // Allows about four seconds in steps of 0.02, running the loop so the back end gets its chance
  // to write the file.
  for (int i = 0; i < 200 && !Exists(png); ++i) (void)RunCurrentEventLoop(0.02);
  ASSERT_TRUE(Exists(png)) << png;
  (void)RunCurrentEventLoop(0.1);  // the last drawing written
  cairo_surface_t* written = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(written)) << png;
  Rect content;
  (void)GetWindowBounds(w, kWindowContentRgn, &content);
  EXPECT_EQ(content.right - content.left, cairo_image_surface_get_width(written)) << name;
  EXPECT_EQ(content.bottom - content.top, cairo_image_surface_get_height(written)) << name;
  cairo_surface_destroy(written);
  if (const char* keep = std::getenv("TALVANE_SCREENSHOTS"); keep != nullptr && *keep != 0) {
    std::error_code ec;
    std::filesystem::create_directories(keep, ec);
    std::filesystem::copy_file(png, std::string(keep) + "/" + (keepAs.empty() ? name : keepAs) + ".png",
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
}

// "Copy Files (2)" becomes "Copy-Files-2", and "A  B" becomes "A-B", since a space after a dash
// adds nothing. Leading spaces vanish, and a name with nothing left becomes "window".
std::string SnapshotNameOf(WindowRef w) {
  std::string name = GetWindowNibName(w);
  if (name.empty()) name = GetWindowTitleUTF8(w);
  std::string out;
  for (unsigned char ch : name) {
    if (std::isalnum(ch) || ch == '-' || ch == '_')
      out += char(ch);
    else if (ch == ' ' && !out.empty() && out.back() != '-')
      out += '-';
  }
  return out.empty() ? "window" : out;
}
