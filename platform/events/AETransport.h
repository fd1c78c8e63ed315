// Unix-socket transport of Apple events between processes (internal).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "AppleEvents.h"

// The receiver's rule: a peer of this process's own user, or root.
bool AEPeerIsAccepted(uid_t peerUID, uid_t ownUID);

// Listens on `socketPath` (made 0666: every peer is checked by credentials)
// on a thread of its own; each accepted event is queued for the main thread
// and announced with a kEventClassAppleEvent event. Replaces an earlier receiver.
[[nodiscard]] OSErr AEStartReceiver(const std::string& socketPath);
void AEStopReceiver();
// Events refused since the receiver started (peers of other users, bad frames).
int AERefusedCount();

// Connects to `socketPath`, checks that the peer is process `expectedPID`,
// sends `event` and, when `reply` is not null, waits up to `timeoutSeconds`
// (< 0 forever) for the reply.
[[nodiscard]] OSErr AESendOverSocket(const std::string& socketPath, pid_t expectedPID,
                                     const AppleEvent& event, AppleEvent* reply,
                                     double timeoutSeconds);

// The queue of received events (filled by the receiver thread).
struct AEReceived {
  UInt32 serial;      // number announced in the Carbon event
  AppleEvent event;   // the event (owned)
  int replyFD;        // connection to answer on, -1 for none
};
bool AETakeReceived(UInt32 serial, AEReceived* out);  // a given one
bool AETakeNextReceived(AEReceived* out);            // the oldest
// Runs the handler for a received event and answers its sender.
void AEServeReceived(AEReceived* received);
