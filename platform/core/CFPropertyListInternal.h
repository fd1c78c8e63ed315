// Helpers shared by the property-list reader and writer (not for use outside platform/core).
#pragma once

#include <string>

#include "MacTypes.h"

// Base64 text of bytes, without line breaks.
std::string Base64Encode(const UInt8* bytes, std::size_t n);
// Bytes of base64 text; white space is skipped. False for any other character outside the
// alphabet or misplaced padding.
bool Base64Decode(const char* text, std::size_t n, std::string* out);
