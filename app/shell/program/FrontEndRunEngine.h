// The run engine of a copy job that carries its scan's arrays: the job is
// copied through the copy front end (here, or in the root helper when the
// user is not root and the job asks for root) and followed through its
// status; copy errors are put to the user and answered, and a finished
// run's sync information goes into the document's sync database.
#pragma once

#include <memory>

#include "CopyJob.h"
#include "RunControl.h"

// The engine for `job`: the front end's when the job carries arrays, else
// the one `wholeDocument` makes for it.
[[nodiscard]] std::unique_ptr<RunEngine> MakeFrontEndEngine(const CopyJob& job,
                                                            std::unique_ptr<RunEngine> (*wholeDocument)(const CopyJob&));
