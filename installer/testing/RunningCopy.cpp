// A stand-in for a running program that ignores the quit event: registers
// under a name and a signature (by default "Talvane" and 'Krev'), prints
// "ready <pid>" and sleeps.
//
//   installer_running_copy --machine-root=<folder> <seconds> [<name> <signature>]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "MachineRoot.h"
#include "Processes.h"

int main(int argc, char** argv) {
  if (ConfigureMachineRoot(argc, argv) != noErr || argc < 3) return 2;
  const std::string name = argc > 4 ? argv[3] : "Talvane";
  const std::string code = argc > 4 ? argv[4] : "Krev";
  if (code.size() != 4) return 2;
  OSType signature = 0;
  for (char c : code) signature = (signature << 8) | static_cast<unsigned char>(c);
  if (RegisterProcess(name, signature, FourCC("APPL"), "/proc/self/exe") != noErr) return 1;
  std::printf("ready %d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  sleep(static_cast<unsigned>(std::atoi(argv[2])));
  UnregisterProcess();
  return 0;
}
