// TalvaneHelper: the root helper program, installed set-user-ID root inside
// the application bundle. Its machine root comes from its own root-owned
// configuration only (see MachineRoot.h); the arguments that are not options
// are block files to attach to. "--requester=<pid>" names the application
// that asked for a helper started by root.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "HelperMain.h"
#include "MacErrors.h"
#include "MachineRoot.h"

int main(int argc, char** argv) {
  // A windowless program: it keeps nothing of its starter's terminal or pipes.
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    if (null > STDOUT_FILENO) close(null);
  }
  if (ConfigureMachineRoot(argc, argv) != noErr) return 1;
  std::vector<const char*> documents;
  pid_t requester = 0;
  for (int i = 1; i < argc; ++i) {
    // Started by root (the privileged helper daemon), the helper is told
    // which application asked for it; a user's word is never taken for that.
    if (std::strncmp(argv[i], "--requester=", 12) == 0) {
      if (getuid() == 0) requester = pid_t(std::atoi(argv[i] + 12));
      continue;
    }
    if (std::strncmp(argv[i], "--", 2) == 0) {
      // "--machine-root <folder>" takes the next word too.
      if (std::strcmp(argv[i], "--machine-root") == 0 && i + 1 < argc) ++i;
      continue;
    }
    documents.push_back(argv[i]);
  }
  return RunHelper(int(documents.size()), documents.data(), requester);
}
