// The document's options as the scan reads them: one value filled from the
// document record when a scan is given its document (SetScanDocument), so
// that the walks, the pairing and the filter passes read named switches
// rather than the record's numbered option bytes.
#pragma once

#include "DocWinInfo.h"
#include "MacTypes.h"

struct ScanSettings {
  // Which items are synchronised.
  Boolean existingItemsOnly;       // scanOption1: items on one side only are neither copied nor deleted
  Boolean skipEmptyFolders;        // scanOption2: folders that would receive nothing are not created
  Boolean keepDestinationFolders;  // scanOption3: no folder is marked for deletion
  Boolean addOnly;                 // compareByte6: files present on both sides are never replaced
  Boolean checkAccess;             // scanOption8: copy marks only where the user can read and write
  Boolean copyLockedState;         // scanOption4: the locked state is compared and copied
  Boolean compareCkid;             // compareByte4: files whose 'ckid' resources differ are copied

  // How modification dates compare.
  Boolean ignoreWholeHours;        // compareByte2: whole hours up to a day apart count as equal
  UInt32 dateSlackSeconds;         // compareLong when compareByte8 is set, else 0
  Boolean timeOffsetOn;            // compareByte5: the walk shifts each side's dates
  SInt32 timeOffsetHoursA;         // compareValue1: hours added to side A's dates
  SInt32 timeOffsetHoursB;         // compareValue2: hours added to side B's dates

  // Resource forks (the PC-compatibility options).
  Boolean excludeRsrcForkFiles;    // pcCompat2: resource forks are left out
  Boolean excludeRsrcSources;      // pcCompat3: no resource-fork file is copied
  Boolean excludeRsrcTargets;      // pcCompat4: no resource-fork file is replaced or deleted

  // Aliases met by the walk.
  Boolean resolveAliases;          // multiItemsOption: alias files are resolved and their targets scanned
  Boolean resolveTopAliasesOnly;   // multiItemsByte: only the top folder's alias files are

  // The fast scan.
  Boolean fastScan;                // fastScanFlags bit 0: the FSEvents fast scan is used
  Boolean fastScanBothSides;       // fastScanFlags bit 1: both sides also in a one-way document
};

// The settings of `doc`.
[[nodiscard]] ScanSettings ScanSettingsFromDocument(const DocWinInfo& doc);
