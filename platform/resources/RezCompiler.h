// The resource compiler: turns resource definitions (the text format of
// README.md in this folder) into a resource-file image. Used by the
// build-time program talvane_rez; pure functions, any thread.
#pragma once

#include <string>
#include <vector>

#include "MacErrors.h"
#include "MacTypes.h"
#include "ResourceFile.h"

// Compiles the definitions in `text` (UTF-8), adding their resources to
// `image` after those already there. `sourceName` prefixes messages. On a
// mistake returns paramErr, leaves `image` as it was and puts
// "<sourceName>:<line>: <what is wrong>" into `*message`. A resource whose
// type and ID are already in `image` is a mistake.
[[nodiscard]] OSErr CompileResourceDefinitions(const std::string& text,
                                               const std::string& sourceName,
                                               ResourceFileImage* image, std::string* message);

// Converts UTF-8 text to MacRoman bytes; false when the text is not UTF-8 or
// holds a character MacRoman lacks.
[[nodiscard]] bool Utf8ToMacRoman(const std::string& utf8, std::vector<UInt8>* out);
