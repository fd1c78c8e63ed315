// A program that shows one window the way the application does, with no
// call of its own to the display: the display tests run it with and without
// --headless and look for the window's snapshot.
//   talvane_display_probe [--headless] [--snapshot DIR]
#include <string>

#include "MacWindows.h"
#include "ProcessClock.h"
#include "ToolkitDefinitions.h"

// GTK, GLib and fontconfig keep caches for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-4\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libfontconfig\n"
         "leak:libpango\nleak:libcairo\nleak:libX11\nleak:libxkbcommon\nleak:libharfbuzz\nleak:libEGL\n"
         "leak:libGLX\nleak:libepoxy\nleak:libgdk_pixbuf\nleak:libpixman\nleak:libfreetype\n";
}

int main() {
  std::string message;
  if (AddToolkitDefinitions("Probe", "window <Probe> class document bounds 200 200 300 500 title <Probe>\n"
                                     "control button id 'prob' 1 bounds 40 200 60 280 title <Start>\n"
                                     "end\n",
                            &message) != noErr)
    return 2;
  WindowDefinition def;
  bool nib = false;
  WindowRef w;
  if (!FindNibWindowDefinition("Probe", "Probe", &def, &nib) || CreateWindowFromDefinition(def, &w) != noErr) return 2;
  ShowWindow(w);
  // Run the loop for a while, as the program's main loop would.
  const double end = double(ProcessMonotonicNanos()) / 1e9 + 1.5;
  while (double(ProcessMonotonicNanos()) / 1e9 < end) (void)RunCurrentEventLoop(0.05);
  DisposeWindow(w);
  return 0;
}
