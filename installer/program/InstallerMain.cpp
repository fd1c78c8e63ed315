// The TalvaneInstaller program.
//
//   TalvaneInstaller [--machine-root=<folder>] [--shared-support=<folder>] [--resources=<file>]
//                    [--ui-script=<script>] [--headless] [--snapshot <folder>]
//
// Shows one window with the Install and Uninstall buttons, the instructions,
// the log switch and the two version texts, and runs the install flow on the
// event loop's timers. The edition folders, the install tool and the read-me
// documents are in the installer's SharedSupport folder: the one beside the
// program's MacOS folder unless --shared-support names one. Its windows, menus
// and texts are in "TalvaneInstaller.rsrc" beside the program unless
// --resources names the file. With a display the windows are shown on it
// unless --headless is given; --snapshot writes each shown window's picture
// into the folder. With
// --ui-script the toolkit's driver runs the script once the window is up, and
// the installer quits after it.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "CarbonEvents.h"
#include "MacMemory.h"
#include "MachineRoot.h"
#include "MessageLog.h"
#include "Processes.h"
#include "Resources.h"
#include "UIDriver.h"

namespace {

constexpr OSType kSignature = FourCC("INST");

std::string OptionValue(const std::string& arg, const std::string& name) {
  return arg.rfind(name + "=", 0) == 0 ? arg.substr(name.size() + 1) : std::string();
}

std::string ProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// The script's own command "readme": prints the read-me window's text, one
// "readme <line>" a line.
bool ScriptCommand(AppDelegate& delegate, const std::vector<std::string>& words, std::string* output,
                   std::string* error) {
  if (words.empty() || words[0] != "readme") {
    *error = "unknown command: " + (words.empty() ? std::string() : words[0]);
    return false;
  }
  ReadMeWindow* readMe = delegate.readMeWindow();
  if (readMe == nullptr || readMe->textView == nullptr) {
    *error = "readme: no read-me window";
    return false;
  }
  Handle text = TEGetText(readMe->textView);
  std::string all(*text, std::size_t(TEGetTextLength(readMe->textView)));
  std::size_t from = 0;
  while (output != nullptr && from <= all.size()) {
    const std::size_t end = std::min(all.find('\r', from), all.size());
    *output += "readme <" + all.substr(from, end - from) + ">\n";
    from = end + 1;
  }
  return true;
}

int RunScript(AppDelegate& delegate, const std::string& scriptPath) {
  std::ifstream in(scriptPath);
  if (!in) {
    std::fprintf(stderr, "TalvaneInstaller: can't read the script %s\n", scriptPath.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  UIDriver driver;
  driver.SetCommandHook([&delegate](const std::vector<std::string>& words, std::string* output, std::string* error) {
    return ScriptCommand(delegate, words, output, error);
  });
  std::string output, error;
  const OSErr err = driver.RunScript(text.str(), &output, &error);
  std::fputs(output.c_str(), stdout);
  std::fflush(stdout);
  if (err != noErr) std::fprintf(stderr, "TalvaneInstaller: script: %s\n", error.c_str());
  return err == noErr ? 0 : 1;
}

std::string HomeFolder() {
  const passwd* pw = getpwuid(getuid());
  return MachinePath(pw ? pw->pw_dir : "/");
}

}  // namespace

int main(int argc, char** argv) {
  std::string support, script, resources;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--shared-support=", 0) == 0) support = OptionValue(arg, "--shared-support");
    else if (arg.rfind("--ui-script=", 0) == 0) script = OptionValue(arg, "--ui-script");
    else if (arg.rfind("--resources=", 0) == 0) resources = OptionValue(arg, "--resources");
  }
  if (ConfigureMachineRoot(argc, argv) != noErr) {
    std::fprintf(stderr, "TalvaneInstaller: the machine root must be an existing absolute folder\n");
    return 2;
  }
  if (resources.empty()) resources = DefaultApplicationResourcesPath();
  if (OpenApplicationResources(resources.c_str()) != noErr) {
    std::fprintf(stderr, "TalvaneInstaller: can't open the resource file %s\n", resources.c_str());
    return 2;
  }
  const std::string program = ProgramPath();
  const std::string macOS = program.substr(0, program.rfind('/'));
  const std::string contents = macOS.substr(0, macOS.rfind('/'));
  if (support.empty()) support = contents + "/SharedSupport";
  if (RegisterProcess("TalvaneInstaller", kSignature, FourCC("APPL"), program) != noErr)
    std::fprintf(stderr, "TalvaneInstaller: can't receive Apple events; running without them\n");
  AllocMessageLog();
  int status = 0;
  {
    AppDelegate delegate(support, HomeFolder(), contents + "/Info.plist");
    if (delegate.window() == nullptr) {
      std::fprintf(stderr, "TalvaneInstaller: the resource file has no main window\n");
      UnregisterProcess();
      CloseResFile(ApplicationResFile());
      return 2;
    }
    delegate.applicationDidFinishLaunching();
    if (!script.empty()) status = RunScript(delegate, script);
    else RunApplicationEventLoop();
    delegate.applicationWillTerminate();
  }
  UnregisterProcess();
  CloseResFile(ApplicationResFile());
  return status;
}
