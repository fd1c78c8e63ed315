// talvane_demo: the README's main command. Builds two sample trees and a
// sample document that starts when opened in a sandbox root under /tmp,
// starts Talvane there, asks it from this process to open the document
// ('odoc') and then to quit ('quit'), and waits for it to end. Talvane tells
// the run's progress, its sync-log lines and its result on the terminal; the
// demo then lists both trees. The sandbox is removed at the end.
//
//   talvane_demo [<Talvane program>]   (default: Talvane beside this program)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "DocWinInfo.h"
#include "ProgramSupport.h"
#include "SampleDocument.h"
#include "SandboxRoot.h"

namespace {

void PutFile(const std::string& root, const std::string& rel, const std::string& text, time_t when) {
  const std::string path = root + "/" + rel;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
  const timespec times[2] = {{when, 0}, {when, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void ListTree(const char* title, const std::string& root) {
  std::printf("%s:\n", title);
  std::error_code ec;
  std::set<std::string> paths;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    paths.insert(it->path().string().substr(root.size() + 1));
  for (const std::string& p : paths) std::printf("  ./%s\n", p.c_str());
}

std::string Beside(const char* name) {
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  const std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/') + 1) + name;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string talvane = argc > 1 ? argv[1] : Beside("Talvane");
  SandboxRoot sandbox;
  const std::string volume = sandbox.AddFolderVolume("Demo");
  const std::string a = volume + "/Folder A", b = volume + "/Folder B";
  const time_t base = time(nullptr) - 86400;
  PutFile(a, "Reports/2025.txt", "The 2025 report.\n", base);
  PutFile(a, "Photos/beach.raw", std::string(200000, 'p'), base);
  PutFile(a, "todo.txt", "buy milk\n", base);
  PutFile(b, "Reports/2026.txt", "Next year's report, started on B.\n", base + 600);
  const std::string documents = sandbox.Home() + "/Documents";
  std::filesystem::create_directories(documents);
  const std::string document = MakeSampleDocument(documents, "Demo Sync", kSyncKindNoMaster, a, b, true);
  if (document.empty()) {
    std::fprintf(stderr, "talvane_demo: could not make the sample document\n");
    return 1;
  }
  std::printf("sandbox root %s\nsample document %s (two-way, starts when opened)\n\n", sandbox.Root().c_str(),
              document.c_str());
  std::fflush(stdout);

  const pid_t app = fork();
  if (app == 0) {
    const std::string root = "--machine-root=" + sandbox.Root();
    execl(talvane.c_str(), talvane.c_str(), root.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  SInt32 answer = 0;
  OSErr err = SendToTalvane(FourCCFromText("odoc"), {document}, false, 30, &answer);
  std::printf("demo: 'odoc' sent: %d, answered %d\n", int(err), int(answer));
  if (err == noErr) err = SendToTalvane(FourCCFromText("quit"), {}, false, 5, &answer);
  std::printf("demo: 'quit' sent: %d, answered %d\n", int(err), int(answer));
  std::fflush(stdout);
  if (err != noErr) kill(app, SIGTERM);
  int status = 0;
  waitpid(app, &status, 0);
  const bool ok = err == noErr && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::printf("\nTalvane ended with status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  ListTree("Folder A after the run", a);
  ListTree("Folder B after the run", b);
  std::printf("\ndemo %s; sandbox removed\n", ok ? "finished" : "FAILED");
  return ok ? 0 : 1;
}
