// Nib references: named window templates from our own nib definitions,
// kept as 'tnib' resources named after the nib (ToolkitDefinitions.h).
#pragma once

#include "CFString.h"
#include "MacWindows.h"

struct OpaqueIBNibRef;
using IBNibRef = OpaqueIBNibRef*;

// -43 (fnfErr) when no nib of that name exists.
[[nodiscard]] OSStatus CreateNibReference(CFStringRef nibName, IBNibRef* outNibRef);
// errWindowNotFound-like (-5600, nibWindowNotFoundErr) when the nib has no such window.
[[nodiscard]] OSStatus CreateWindowFromNib(IBNibRef nibRef, CFStringRef windowName,
                                           WindowRef* outWindow);
void DisposeNibReference(IBNibRef nibRef);
constexpr OSStatus kIBCarbonRuntimeCantFindObject = -10962;
