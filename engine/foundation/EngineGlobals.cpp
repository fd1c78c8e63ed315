// The engine's globals and their packing into the GlobalsBlock.
#include "EngineGlobals.h"

#include <cstring>

#include "HFSUniUtils.h"

Str31 gFlagOneText;
Str31 gFlagOtherText;
Str31 gCapFlagOneText;
Str31 gCapFlagOtherText;
Str31 gZeroSizeText;
Str31 gUnderOneKBText;
Str31 gBytesWord;
Str31 gKilobytesWord;
Str31 gMegabytesWord;
Str31 gGigabytesWord;
Str31 gSizeItem6Text;

// Position carries meaning: entry k names the message whose text sits in gLogPhrases[k] and in
// slot k of the block, so both processes need the same order. Message 148 is entry 4, and its slot
// starts at 352 + 4 * 512 = 2400.
const SInt16 kLogPhraseNumbers[kLogPhraseCount] = {
    14,  15,  12,  13,  148, 85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,
    97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113,
    114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 154, 155, 156, 149, 128};
HFSUniStr255 gLogPhrases[kLogPhraseCount];
HFSUniStr255 gSyncHeaderLine;

char gThousandsSeparator = ',';
char gDecimalSeparator = '.';
char gTimeSeparator = ':';
Handle gIntl0Handle;
Handle gIntl1Handle;

UInt8 gLogEachItem;
UInt8 gLogFullPaths;
UInt8 gWaitForEachWrite;
UInt8 gFindVolumesByName;
UInt8 gSkipSpaceCheck;
UInt8 gCheckAndRetryModDate;
UInt32 gChangedFileOptions;
UInt32 gReadPermsWithStat;
// Neither PackGlobalsBlock nor UnpackGlobalsBlock touches this setting, so unpacking a block
// leaves it as it was.
Boolean gSkipFolderIteratorError = false;

SInt32 gSettingsRecordSize;

namespace {

struct Str31Field {
  StringPtr global;  // the process-wide string
  size_t offset;     // its slot in the block
};

// Packing and unpacking both walk this table, so a string added here is carried both ways at one
// offset.
const Str31Field kStr31Fields[] = {
    {gFlagOneText, kGBFlagOneText},       {gFlagOtherText, kGBFlagOtherText},
    {gCapFlagOneText, kGBCapFlagOneText}, {gCapFlagOtherText, kGBCapFlagOtherText},
    {gZeroSizeText, kGBZeroSizeText},     {gUnderOneKBText, kGBUnderOneKBText},
    {gBytesWord, kGBBytesWord},           {gKilobytesWord, kGBKilobytesWord},
    {gMegabytesWord, kGBMegabytesWord},   {gGigabytesWord, kGBGigabytesWord},
    {gSizeItem6Text, kGBSizeItem6Text},
};

// A 2-byte count and 255 units of 2 bytes fill the slot exactly: 2 + 510 = 512.
constexpr size_t kUniSlotSize = 512;

// A name into its 512-byte slot: the count (at most 255) and count units.
void PackUniStr(const HFSUniStr255& name, UInt8* slot) {
  HFSUniStr255 cut;
  CopyUniStr(&name, &cut);
  std::memcpy(slot, &cut.length, 2);
  // Only the counted units are written and the rest of the slot keeps what it held, which is why
  // the block has to be zeroed before packing.
  std::memcpy(slot + 2, cut.unicode, cut.length * sizeof(UniChar));
}

void UnpackUniStr(const UInt8* slot, HFSUniStr255* name) {
  UInt16 count;
  std::memcpy(&count, slot, 2);
  // The count comes from the block's bytes, so it is limited before it sizes the copy: a larger
  // one would read past the slot and write past the name's 255 units.
  if (count > 255) count = 255;
  name->length = count;
  std::memcpy(name->unicode, slot + 2, count * sizeof(UniChar));
}

template <typename T>
void PutValue(UInt8* bytes, size_t offset, T value) {
  // memcpy puts no alignment demand on the offset. The global's type sets the number of bytes, so
  // changing that type changes the block's layout.
  std::memcpy(bytes + offset, &value, sizeof value);
}

template <typename T>
void GetValue(const UInt8* bytes, size_t offset, T* value) {
  std::memcpy(value, bytes + offset, sizeof *value);
}

}  // namespace

const HFSUniStr255* LogPhrase(SInt16 n) {
  for (int k = 0; k < kLogPhraseCount; ++k)
    if (kLogPhraseNumbers[k] == n) return &gLogPhrases[k];
  return nullptr;
}

void CopyStr31(ConstStr255Param source, StringPtr destination) {
  // Byte 0 of a Pascal string is its length, which leaves 31 characters in a 32-byte slot; a
  // source of length 40 keeps its first 31.
  UInt8 len = source[0] >= 32 ? 31 : source[0];
  std::memmove(destination + 1, source + 1, len);
  destination[0] = len;
}

void PackGlobalsBlock(GlobalsBlock* block) {
  UInt8* b = block->bytes;
  for (const Str31Field& f : kStr31Fields) CopyStr31(f.global, b + f.offset);
  for (int k = 0; k < kLogPhraseCount; ++k)
    PackUniStr(gLogPhrases[k], b + kGBLogPhrases + kUniSlotSize * k);
  PackUniStr(gSyncHeaderLine, b + kGBSyncHeaderLine);
  PutValue(b, kGBThousandsSeparator, gThousandsSeparator);
  PutValue(b, kGBDecimalSeparator, gDecimalSeparator);
  PutValue(b, kGBLogEachItem, gLogEachItem);
  PutValue(b, kGBLogFullPaths, gLogFullPaths);
  PutValue(b, kGBWaitForEachWrite, gWaitForEachWrite);
  PutValue(b, kGBFindVolumesByName, gFindVolumesByName);
  PutValue(b, kGBSkipSpaceCheck, gSkipSpaceCheck);
  PutValue(b, kGBCheckAndRetryModDate, gCheckAndRetryModDate);
  PutValue(b, kGBChangedFileOptions, gChangedFileOptions);
  PutValue(b, kGBReadPermsWithStat, gReadPermsWithStat);
}

// Mirrors PackGlobalsBlock field by field: a setting added to only one of the two would not reach
// the receiving process.
void UnpackGlobalsBlock(const GlobalsBlock* block) {
  const UInt8* b = block->bytes;
  for (const Str31Field& f : kStr31Fields) CopyStr31(b + f.offset, f.global);
  for (int k = 0; k < kLogPhraseCount; ++k)
    UnpackUniStr(b + kGBLogPhrases + kUniSlotSize * k, &gLogPhrases[k]);
  UnpackUniStr(b + kGBSyncHeaderLine, &gSyncHeaderLine);
  GetValue(b, kGBThousandsSeparator, &gThousandsSeparator);
  GetValue(b, kGBDecimalSeparator, &gDecimalSeparator);
  GetValue(b, kGBLogEachItem, &gLogEachItem);
  GetValue(b, kGBLogFullPaths, &gLogFullPaths);
  GetValue(b, kGBWaitForEachWrite, &gWaitForEachWrite);
  GetValue(b, kGBFindVolumesByName, &gFindVolumesByName);
  GetValue(b, kGBSkipSpaceCheck, &gSkipSpaceCheck);
  GetValue(b, kGBCheckAndRetryModDate, &gCheckAndRetryModDate);
  GetValue(b, kGBChangedFileOptions, &gChangedFileOptions);
  GetValue(b, kGBReadPermsWithStat, &gReadPermsWithStat);
}
