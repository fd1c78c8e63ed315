// The fixed answers of Gestalt for the one system the layer reports.
#include "Gestalt.h"

#include <bit>

namespace {

struct GestaltAnswer {
  OSType selector;  // the selector asked for
  SInt32 response;  // what it answers
};

// The header's attribute constants are bit numbers, not masks, so they must pass through here: the
// Menu Manager's 0 and 1 become 1 | 2 = 3.
constexpr SInt32 Bit(int n) { return SInt32(1) << n; }

// The first matching row wins, so a second row for a selector would never be reached. A row
// answering 0, as for gestaltSTREAMSAttr, still yields noErr, unlike a selector left out. The
// three version parts must stay in step with kReportedSystemVersion.
constexpr GestaltAnswer kAnswers[] = {
    {gestaltSystemVersion, kReportedSystemVersion},
    {gestaltSystemVersionMajor, 10},
    {gestaltSystemVersionMinor, 6},
    {gestaltSystemVersionBugFix, 8},
    {gestaltAliasMgrAttr, Bit(gestaltAliasMgrPresent)},
    {gestaltDragMgrAttr, Bit(gestaltDragMgrPresent)},
    {gestaltPowerMgrAttr, Bit(gestaltPMgrExists)},
    {gestaltMenuMgrAttr, Bit(gestaltMenuMgrPresent) | Bit(gestaltMenuMgrAquaLayout)},
    {gestaltFindFolderAttr, Bit(gestaltFindFolderPresent)},
    {gestaltFontMgrAttr, Bit(0)},
    {gestaltHelpMgrAttr, Bit(0)},
    {gestaltSTREAMSAttr, 0},
    {gestaltAppearanceAttr, Bit(gestaltAppearanceExists)},
    {gestaltQuickdrawVersion, 0x0220},
    {gestaltAppleEventsAttr, Bit(gestaltAppleEventsPresent)},
    {gestaltEditionMgrAttr, Bit(gestaltEditionMgrPresent)},
    {gestaltNativeCPUtype, gestaltCPUX86},
    {gestaltNativeCPUfamily, gestaltCPUX86},
    {gestaltSysArchitecture, gestaltIntel},
};

}  // namespace

// Scans the constant table in order, so concurrent calls need no lock.
OSErr Gestalt(OSType selector, SInt32* response) {
  if (response == nullptr) return paramErr;
  for (const GestaltAnswer& a : kAnswers) {
    if (a.selector == selector) {
      *response = a.response;
      return noErr;
    }
  }
  return gestaltUndefSelectorErr;
}

// Settled at compile time by the build target, independently of the Intel answers in kAnswers.
bool HostIsLittleEndian() { return std::endian::native == std::endian::little; }
