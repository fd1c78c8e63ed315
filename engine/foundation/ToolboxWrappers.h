// Memory, byte-string and date helpers shared by the engine and the
// application. Nothing here keeps state; every call may run on any thread.
// The name-based File Manager wrappers are in ToolboxFiles.h.
#pragma once

#include "MacTypes.h"

// --- memory ----------------------------------------------------------------------

// NewHandle of `size` bytes; NULL when memory runs out.
[[nodiscard]] Handle AllocHandle(Size size);
// SetHandleSize; true when the handle then has exactly `size` bytes.
[[nodiscard]] Boolean ResizeHandle(Handle h, Size size);
// Disposes of a non-NULL handle and sets the variable to NULL.
void DisposeAndNullHandle(Handle* h);
// Zero-fills `length` bytes.
void ClearBytes(void* buffer, ByteCount length);

// --- byte strings ----------------------------------------------------------------

// The application text encoding (Mac OS Roman).
[[nodiscard]] TextEncoding GetAppTextEncoding();
// Appends as much of `source` as keeps `destination` at 255 bytes.
void AppendPStr(StringPtr destination, ConstStr255Param source);
// Copies `source` with its length cut to `maximum` and sets the length byte.
void CopyPStr(ConstStr255Param source, StringPtr destination, UInt8 maximum);

// --- dates -------------------------------------------------------------------------

// True when x is strictly later than y: high seconds, low seconds, fraction.
[[nodiscard]] Boolean IsUTCDateTimeLater(const UTCDateTime* x, const UTCDateTime* y);
