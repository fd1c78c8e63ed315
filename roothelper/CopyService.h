// The root helper's copy run (command RH_CMD_QUEUE_FILES): the request's
// arrays, copy job and engine settings are read from the block, the shared
// copy engine runs with root's rights, its status is published in the block
// every 100 ms, copy errors wait for the application's answer, and the
// application's control codes are carried out. At the end the sync-info and
// folder arrays go back. Main thread only, inside the command poll.
#pragma once

#include "SharedMemBlock.h"

void CallQueueFiles(SharedMemBlock* block);
// Installs CallQueueFiles as the helper's copy service.
void InstallCopyService();
