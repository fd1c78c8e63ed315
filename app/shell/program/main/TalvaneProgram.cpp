// The Talvane program.
//
//   Talvane [--machine-root=<folder>] [--resources=<file>] [--ui-script=<script>]
//           [--headless] [--snapshot <folder>] [<document>...]
//
// Starts in the machine root the platform setting names, reads its resource
// file ("Talvane.rsrc" beside the program unless --resources names one),
// registers for Apple events under the signature 'Krev' and runs until it is
// asked to quit. Documents named on the command line are opened as an 'odoc'
// would open them. With --ui-script the script drives the application once it
// has started (the toolkit's driver; "menus" prints the menu bar), and the
// application quits after it. Runs and their sync-log lines are told on the
// standard output. With a display (DISPLAY set) the windows are shown on it
// unless --headless is given; --snapshot writes each shown window's picture
// as a PNG into the folder.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AEvent.h"
#include "AppInterfaces.h"
#include "DocWindowServices.h"
#include "DocumentCommands.h"
#include "Files.h"
#include "MacWindows.h"
#include "MachineRoot.h"
#include "MainWindow.h"
#include "ProgramSupport.h"
#include "Processes.h"
#include "Resources.h"
#include "RunViewsAndDialogs.h"
#include "RunControlUI.h"
#include "StartPath.h"
#include "TalvaneMain.h"
#include "UIDriver.h"
#include "Wendral.h"

// Leak checking (sanitizer builds): GTK, GLib and fontconfig keep caches for
// the life of the process once the display is up.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgtk-4\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libgio-2.0\nleak:libfontconfig\n"
         "leak:libpango\nleak:libcairo\nleak:libX11\nleak:libxkbcommon\nleak:libharfbuzz\nleak:libEGL\n"
         "leak:libGLX\nleak:libepoxy\nleak:libgdk_pixbuf\nleak:libpixman\nleak:libfreetype\n";
}

namespace {

std::string OptionValue(const std::string& arg, const std::string& name) {
  return arg.rfind(name + "=", 0) == 0 ? arg.substr(name.size() + 1) : std::string();
}

std::string ProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

int RunScript(const std::string& scriptPath) {
  std::ifstream in(scriptPath);
  if (!in) {
    std::fprintf(stderr, "Talvane: can't read the script %s\n", scriptPath.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  UIDriver driver;
  driver.SetCommandHook(ProgramScriptCommand);
  std::string output, error;
  if (SetupPeriodicTasks() != noErr) return 1;
  const OSErr err = driver.RunScript(text.str(), &output, &error);
  RemovePeriodicTasks();
  std::fputs(output.c_str(), stdout);
  std::fflush(stdout);
  if (err != noErr) std::fprintf(stderr, "Talvane: script: %s\n", error.c_str());
  return err == noErr ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string resources, script;
  std::vector<std::string> documents;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--resources=", 0) == 0) resources = OptionValue(arg, "--resources");
    else if (arg.rfind("--ui-script=", 0) == 0) script = OptionValue(arg, "--ui-script");
    else if ((arg == "--machine-root" || arg == "--snapshot") && i + 1 < argc) ++i;
    else if (arg.rfind("--", 0) != 0) documents.push_back(arg);
  }
  if (ConfigureMachineRoot(argc, argv) != noErr) {
    std::fprintf(stderr, "Talvane: the machine root must be an existing absolute folder\n");
    return 2;
  }
  const std::string program = ProgramPath();
  SetApplicationFolder(program.substr(0, program.rfind('/')));
  if (resources.empty()) resources = DefaultApplicationResourcesPath();
  if (OpenApplicationResources(resources.c_str()) != noErr) {
    std::fprintf(stderr, "Talvane: can't open the resource file %s\n", resources.c_str());
    return 1;
  }
  InstallRunControllerUI(AppRunControllerUI(stdout));
  SetProgramHookAdder(AddRunViewAndDialogHooks);
  InstallRunViewsAndDialogs(MainDocumentWindowsUI());  // before the start-up reads the preferences
  // The document window's Start, with its two start options (an opened
  // document's start is an automatic one), goes to the start path.
  DocWindowServices startServices = DocWindowServicesInForce();
  startServices.doStartButton = DoStartButtonFor;
  InstallDocWindowServices(startServices);
  InstallCompanion();
  if (RegisterProcess("Talvane", kTalvaneSignature, FourCC("APPL"), program) != noErr)
    std::fprintf(stderr, "Talvane: can't receive Apple events; running without them\n");
  int status = 0;
  if (Initialize()) {
    InstallDocumentCommands();
    for (const std::string& document : documents) QueueOpenDocumentPath(document);
    if (!script.empty()) {
      status = RunScript(script);
      QuitPending = true;
    }
    MAIN_LOOP();
  } else {
    status = 1;
  }
  CloseApp();
  UnregisterProcess();
  // What is left open goes, so that leak checking sees only real leaks.
  DisposeRunViewsAndDialogs();
  for (WindowRef window : GetWindowList()) DisposeWindow(window);
  CloseResFile(ApplicationResFile());
  return status;
}
