// A stand-in for a running copy of the application that ignores the quit
// event: registers as "Talvane" with the creator 'Krev', prints "ready <pid>"
// and sleeps.
//
//   installer_running_copy --machine-root=<folder> <seconds>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "MachineRoot.h"
#include "Processes.h"

int main(int argc, char** argv) {
  if (ConfigureMachineRoot(argc, argv) != noErr || argc < 3) return 2;
  if (RegisterProcess("Talvane", FourCC("Krev"), FourCC("APPL"), "/proc/self/exe") != noErr) return 1;
  std::printf("ready %d\n", static_cast<int>(getpid()));
  std::fflush(stdout);
  sleep(static_cast<unsigned>(std::atoi(argv[2])));
  UnregisterProcess();
  return 0;
}
