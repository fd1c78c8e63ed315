// Gestalt: the system facts the program asks for.
//
// The layer reports one fixed system: Mac OS X 10.6.8 on Intel, little-endian,
// with the Alias Manager, Drag Manager, Apple events, Appearance Manager and
// the other managers the program tests for present. Any other selector gives
// gestaltUndefSelectorErr. Safe from any thread.
#pragma once

#include "MacErrors.h"
#include "MacTypes.h"

enum : OSType {
  gestaltSystemVersion = FourCC("sysv"),       // 0x1068
  gestaltSystemVersionMajor = FourCC("sys1"),  // 10
  gestaltSystemVersionMinor = FourCC("sys2"),  // 6
  gestaltSystemVersionBugFix = FourCC("sys3"), // 8
  gestaltAliasMgrAttr = FourCC("alis"),
  gestaltDragMgrAttr = FourCC("drag"),
  gestaltPowerMgrAttr = FourCC("powr"),
  gestaltMenuMgrAttr = FourCC("menu"),
  gestaltFindFolderAttr = FourCC("fold"),
  gestaltFontMgrAttr = FourCC("font"),
  gestaltHelpMgrAttr = FourCC("help"),
  gestaltSTREAMSAttr = FourCC("strm"),
  gestaltAppearanceAttr = FourCC("appr"),
  gestaltQuickdrawVersion = FourCC("qd  "),
  gestaltAppleEventsAttr = FourCC("evnt"),
  gestaltEditionMgrAttr = FourCC("edtn"),
  gestaltNativeCPUtype = FourCC("cput"),
  gestaltNativeCPUfamily = FourCC("cpuf"),
  gestaltSysArchitecture = FourCC("sysa"),
};

// Bits and values of the answers.
enum : SInt32 {
  gestaltAliasMgrPresent = 0,        // bit: Alias Manager present
  gestaltDragMgrPresent = 0,         // bit: Drag Manager present
  gestaltPMgrExists = 0,             // bit: Power Manager present
  gestaltMenuMgrPresent = 0,         // bit: Menu Manager present
  gestaltMenuMgrAquaLayout = 1,      // bit: menus follow the Aqua layout
  gestaltFindFolderPresent = 0,      // bit: FindFolder present
  gestaltAppearanceExists = 0,       // bit: Appearance Manager present
  gestaltAppearanceCompatMode = 1,   // bit: compatibility mode
  gestaltAppleEventsPresent = 0,     // bit: Apple Event Manager present
  gestaltEditionMgrPresent = 0,      // bit: Edition Manager present
  gestaltIntel = 10,                 // 'sysa' answer
  gestaltCPUX86 = SInt32(FourCC("ixxx")),  // 'cput' / 'cpuf' answer on Intel
};

// The system version word this layer reports.
inline constexpr SInt32 kReportedSystemVersion = 0x1068;

// Sets *response to the answer for `selector`; gestaltUndefSelectorErr (and
// *response untouched) for a selector the layer doesn't know; paramErr for a
// null response.
[[nodiscard]] OSErr Gestalt(OSType selector, SInt32* response);

// Whether the host stores words least significant byte first (true here).
[[nodiscard]] bool HostIsLittleEndian();
