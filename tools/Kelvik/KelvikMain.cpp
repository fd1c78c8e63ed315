// The Kelvik program: no arguments; writes the version file and exits with
// its status (Kelvik.h). The machine root comes from the process's own
// configuration, else from the variable its parent sets.
#include <sys/auxv.h>

#include <cstdlib>

#include "Kelvik.h"
#include "MacErrors.h"
#include "MachineRoot.h"

int main(int argc, char** argv) {
  if (ConfigureMachineRoot(argc, argv) != noErr) return kKelvikNoDocuments;
  // A set-user-ID run never takes its root from the environment.
  const char* root = std::getenv(kKelvikMachineRootVariable);
  if (GetMachineRoot() == "/" && root != nullptr && root[0] == '/' && getauxval(AT_SECURE) == 0) SetMachineRoot(root);
  return WriteSystemVersionFile(KelvikVersionText());
}
