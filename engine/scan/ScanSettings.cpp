// The scan's settings read from the document record.
#include "ScanSettings.h"

// Translates the document's numbered option fields into named scan settings, turning each option
// byte into a strict true or false and taking two bits out of fastScanFlags.
ScanSettings ScanSettingsFromDocument(const DocWinInfo& doc) {
  ScanSettings s{};
  s.existingItemsOnly = doc.scanOption1 != 0;
  s.skipEmptyFolders = doc.scanOption2 != 0;
  s.keepDestinationFolders = doc.scanOption3 != 0;
  s.addOnly = doc.compareByte6 != 0;
  s.checkAccess = doc.scanOption8 != 0;
  s.copyLockedState = doc.scanOption4 != 0;
  s.compareCkid = doc.compareByte4 != 0;
  s.ignoreWholeHours = doc.compareByte2 != 0;
  // The stored number counts only while its switch is on: compareLong 2 with compareByte8 at 0
  // gives a slack of 0.
  s.dateSlackSeconds = doc.compareByte8 ? doc.compareLong : 0;
  s.timeOffsetOn = doc.compareByte5 != 0;
  s.timeOffsetHoursA = SInt32(doc.compareValue1);
  s.timeOffsetHoursB = SInt32(doc.compareValue2);
  s.excludeRsrcForkFiles = doc.pcCompat2 != 0;
  s.excludeRsrcSources = doc.pcCompat3 != 0;
  s.excludeRsrcTargets = doc.pcCompat4 != 0;
  s.resolveAliases = doc.multiItemsOption != 0;
  s.resolveTopAliasesOnly = doc.multiItemsByte != 0;
  s.fastScan = (doc.fastScanFlags & 0x1) != 0;
  s.fastScanBothSides = (doc.fastScanFlags & 0x2) != 0;
  return s;
}
