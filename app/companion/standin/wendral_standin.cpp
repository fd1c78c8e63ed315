// A stand-in for the scheduling companion, for the tests: it registers as
// the process "Wendral" with the signature 'Wndr', writes its version into
// "Wendral Version" of the preferences folder, drops the given config in as
// "New Wendral Config" (written aside, then renamed, as the companion does)
// and stays until it is sent SIGTERM or SIGINT, or 60 seconds have passed.
//
//   wendral_standin --machine-root=<root> --prefs=<folder> [--version=<text>] [--config=<file>]
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "MachineRoot.h"
#include "Processes.h"

namespace {

volatile sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

std::string Option(int argc, char** argv, const std::string& name) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind(name + "=", 0) == 0) return arg.substr(name.size() + 1);
  }
  return std::string();
}

bool WriteAside(const std::string& folder, const std::string& name, const std::string& bytes) {
  const std::string aside = folder + "/." + name + ".part";
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << bytes;
  }
  return std::rename(aside.c_str(), (folder + "/" + name).c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (ConfigureMachineRoot(argc, argv) != noErr) return 2;
  const std::string prefs = Option(argc, argv, "--prefs");
  if (prefs.empty()) return 2;
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  const std::string version = Option(argc, argv, "--version");
  if (!version.empty() && !WriteAside(prefs, "Wendral Version", version)) return 1;
  if (RegisterProcess("Wendral", 0x576E6472 /* 'Wndr' */, 0x4150504C /* 'APPL' */, argv[0]) != noErr) return 1;
  const std::string config = Option(argc, argv, "--config");
  if (!config.empty()) {
    std::ifstream in(config, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!WriteAside(prefs, "New Wendral Config", bytes.str())) return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!gStop && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  UnregisterProcess();
  return 0;
}
