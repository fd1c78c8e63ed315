// Finding a running copy of the application (or the Dock) in the process
// list, and asking it to quit.
#pragma once

#include <cstdint>

#include "Processes.h"

inline constexpr OSType kTalvaneCreator = 0x4B726576;   // 'Krev'
inline constexpr OSType kKestraneCreator = 0x4B766574;  // 'Kvet'
inline constexpr OSType kDockCreator = 0x646F636B;      // 'dock'

// The 1-based position of `pattern` in `text` (length-prefixed strings); 0
// when pattern is empty, longer than text or not there.
std::int16_t SearchPString(const unsigned char* pattern, const unsigned char* text);
// Copies at most 255 (31) characters of src behind dst's length byte.
void CopyCToPString255(const char* src, unsigned char* dst);
void CopyCToPString31(const char* src, unsigned char* dst);

// The first application process whose signature is `creator` or whose name
// contains `name`. This process and the root helper never count: neither
// is a running copy of the application. *outPSN (may be null) gets it.
bool FindProcessByCreatorOrName(OSType creator, const char* name, ProcessSerialNumber* outPSN);
// FindProcessByCreatorOrName with the edition's name: "Talvane" for 'Krev',
// "Kestrane" otherwise.
bool FindAppProcess(ProcessSerialNumber* outPSN, OSType creator);
// Sends 'aevt'/'quit' to the first process with `creator`; errors ignored.
void SendQuitEventToCreator(OSType creator);
// The Dock: signature 'dock' or a name containing "Dock".
bool IsDockRunning(ProcessSerialNumber* outPSN);
