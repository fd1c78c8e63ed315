// Memory Manager wrappers and the application text encoding.
#include "MacMemory.h"
#include "TextUtils.h"
#include "ToolboxWrappers.h"

Handle AllocHandle(Size size) { return NewHandle(size); }

Boolean ResizeHandle(Handle h, Size size) {
  // SetHandleSize returns no result, so success is judged by reading the size back; after a failed
  // growth it still differs from `size`.
  SetHandleSize(h, size);
  return GetHandleSize(h) == size;
}

void DisposeAndNullHandle(Handle* h) {
  if (*h != nullptr) DisposeHandle(*h);
  *h = nullptr;
}

TextEncoding GetAppTextEncoding() { return GetApplicationTextEncoding(); }
