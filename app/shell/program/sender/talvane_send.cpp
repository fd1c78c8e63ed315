// talvane_send: sends an Apple event to the running Talvane from another
// process, over the application's Apple-event socket, and says what it answered.
//
//   talvane_send [--machine-root=<folder>] [--wait=<seconds>] [--no-start] <event> [<document>...]
//
// <event> is the four-character event ID of class 'aevt' ("odoc", "strt",
// "pdoc", "quit", "oapp", "Rcfg"); the documents, host paths under the
// machine root, become the direct object's list of FSSpecs, and --no-start
// adds 'noSt' = 1. --wait gives the application that long to register (0 by
// default). Exit status: 0 when the event was answered without an error, 1
// when the application answered an error, 2 when it could not be sent.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MachineRoot.h"
#include "ProgramSupport.h"

int main(int argc, char** argv) {
  double wait = 0;
  bool noStart = false;
  std::string eventID;
  std::vector<std::string> documents;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--wait=", 0) == 0) {
      wait = std::atof(arg.c_str() + 7);
    } else if (arg == "--no-start") {
      noStart = true;
    } else if (arg.rfind("--machine-root", 0) == 0) {
      if (arg == "--machine-root") ++i;  // its folder follows
    } else if (eventID.empty()) {
      eventID = arg;
    } else {
      documents.push_back(arg);
    }
  }
  if (eventID.size() != 4) {
    std::fprintf(stderr,
                 "usage: talvane_send [--machine-root=<folder>] [--wait=<seconds>] [--no-start] <event> "
                 "[<document>...]\n");
    return 2;
  }
  if (ConfigureMachineRoot(argc, argv) != noErr) {
    std::fprintf(stderr, "talvane_send: the machine root must be an existing absolute folder\n");
    return 2;
  }
  SInt32 answer = 0;
  const OSErr err = SendToTalvane(FourCCFromText(eventID), documents, noStart, wait, &answer);
  if (err == procNotFound) {
    std::fprintf(stderr, "talvane_send: Talvane is not running\n");
    return 2;
  }
  if (err != noErr) {
    std::fprintf(stderr, "talvane_send: could not send '%s': error %d\n", eventID.c_str(), int(err));
    return 2;
  }
  std::printf("'%s' answered %d\n", eventID.c_str(), int(answer));
  return answer == 0 ? 0 : 1;
}
