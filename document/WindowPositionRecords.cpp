#include "WindowPositionRecords.h"

#include "MacMemory.h"

namespace {

// Who keeps the positions, and the record carried while no one does.
struct WindowPositionKeeper {
  WindowPositionsAdoptProc adopt = nullptr;  // takes a read record
  WindowPositionsCopyProc copy = nullptr;    // gives the record to write
  Handle carried = nullptr;                  // read before a keeper registered; owned here
};
WindowPositionKeeper gKeeper;

}  // namespace

void SetWindowPositionKeeper(WindowPositionsAdoptProc adopt, WindowPositionsCopyProc copy) {
  gKeeper.adopt = adopt;
  gKeeper.copy = copy;
  if (adopt != nullptr && gKeeper.carried != nullptr) {
    Handle h = gKeeper.carried;
    gKeeper.carried = nullptr;
    adopt(h);
  }
}

void AdoptWindowPositionRecord(Handle record) {
  if (record == nullptr) return;
  if (gKeeper.adopt != nullptr) {
    gKeeper.adopt(record);
    return;
  }
  DisposeHandle(gKeeper.carried);
  gKeeper.carried = record;
}

Handle CopyWindowPositionRecord() {
  if (gKeeper.copy != nullptr) return gKeeper.copy();
  if (gKeeper.carried == nullptr) return nullptr;
  Handle h = gKeeper.carried;
  return HandToHand(&h) == noErr ? h : nullptr;
}
