// Loading the engine's texts and separators from the resources at start-up.
#include "EngineGlobals.h"
#include "MacMemory.h"
#include "Resources.h"

namespace {

// The 'STR ' resource `id` into a 32-byte slot, released after copying;
// a missing resource leaves the slot empty.
void LoadStr31(SInt16 id, StringPtr slot) {
  slot[0] = 0;
  Handle h = GetResource(FourCC("STR "), id);
  if (h == nullptr || *h == nullptr) return;
  CopyStr31(reinterpret_cast<const UInt8*>(*h), slot);
  ReleaseResource(h);
}

void LoadListItem(SInt16 index, StringPtr slot) {
  Str255 text;
  GetIndString(text, 600, index);
  CopyStr31(text, slot);
}

}  // namespace

void InitEngineGlobals() {
  gSettingsRecordSize = 9696;
  LoadIntlSeparators();
  LoadGlobalStrings();
}

void LoadIntlSeparators() {
  gIntl0Handle = GetIntlResource(0);
  if (gIntl0Handle != nullptr && *gIntl0Handle != nullptr && GetHandleSize(gIntl0Handle) > 20) {
    const char* itl0 = *gIntl0Handle;
    gTimeSeparator = itl0[20];
    gThousandsSeparator = itl0[1];
    gDecimalSeparator = itl0[0];
  } else {
    gTimeSeparator = ':';
    gThousandsSeparator = ',';
    gDecimalSeparator = '.';
  }
  gIntl1Handle = GetIntlResource(1);
}

void LoadGlobalStrings() {
  LoadListItem(1, gZeroSizeText);
  LoadListItem(2, gUnderOneKBText);
  LoadListItem(3, gBytesWord);
  LoadListItem(4, gKilobytesWord);
  LoadListItem(5, gMegabytesWord);
  LoadListItem(7, gGigabytesWord);
  LoadListItem(6, gSizeItem6Text);
  // The list stays loaded after GetIndString: release it.
  SetResLoad(false);
  Handle list = GetResource(FourCC("STR#"), 600);
  SetResLoad(true);
  if (list != nullptr) ReleaseResource(list);
  LoadStr31(1999, gFlagOneText);
  LoadStr31(1998, gFlagOtherText);
  LoadStr31(1997, gCapFlagOneText);
  LoadStr31(1996, gCapFlagOtherText);
}
