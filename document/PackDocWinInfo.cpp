// Field-by-field pack and unpack of the DATA record. One walk lists every
// field with its offset; packing and unpacking both run it, so the two
// directions cannot disagree.
#include "PackDocWinInfo.h"

#include <cstring>
#include <vector>

#include "StoredForm.h"

namespace {

// Sub-record forms inside the walk.
void FileFilter(FormWriter& w, size_t off, const FileFilterSettings& s) {
  // The sub-record packs itself at its place inside the parent record and inherits the parent's
  // byte order, so nested numbers are stored like those around them. The reader overload below
  // must stay its mirror image.
  PackFileFilterSettings(s, w.At(off), w.Order());
}
void FileFilter(FormReader& r, size_t off, FileFilterSettings& s) {
  UnpackFileFilterSettings(r.At(off), s, r.Order());
}
void FolderFilter(FormWriter& w, size_t off, const FolderFilterSettings& s) {
  PackFolderFilterSettings(s, w.At(off), w.Order());
}
void FolderFilter(FormReader& r, size_t off, FolderFilterSettings& s) {
  UnpackFolderFilterSettings(r.At(off), s, r.Order());
}
void Criteria(FormWriter& w, size_t off, const FilterCriteria& c) {
  PackFilterCriteria(c, w.At(off), w.Order());
}
void Criteria(FormReader& r, size_t off, FilterCriteria& c) {
  UnpackFilterCriteria(r.At(off), c, r.Order());
}
void Wakeup(FormWriter& w, size_t off, const WakeupInfo& v) { PackWakeupInfo(v, w.At(off), w.Order()); }
void Wakeup(FormReader& r, size_t off, WakeupInfo& v) { UnpackWakeupInfo(r.At(off), v, r.Order()); }

// IO is FormWriter or FormReader, and D is deduced as const DocWinInfo when packing and as plain
// DocWinInfo when unpacking. Each call must therefore exist in both forms with the same arguments;
// the sub-record helpers above are chosen by overload in the same way. Offsets are absolute from
// the start of the record, so inserting a field never shifts the others, and a changed offset
// breaks records already stored.
template <class IO, class D>
void WalkSettingsHead(IO& io, D& d) {
  // Packing writes whatever packedSize holds and does not compute it, so it has to be set
  // beforehand. Unpacking stores the number found in the record, not the size passed to
  // UnpackDocWinInfo.
  io.U32(0, d.packedSize);
  io.S16(4, d.windowTop);
  io.S16(6, d.windowLeft);
  // The spare fields travel both ways like the rest, so their values survive a load followed by a
  // save.
  io.U16(8, d.spare1);
  io.U16(10, d.spare2);
  io.U16(12, d.masterSide);
  io.U16(14, d.spare3);
  io.U32(16, d.volCreateDateA);
  io.U32(20, d.volCreateDateB);
  // The last argument is the slot's full width: 256 bytes from 24 lead to the next field at 280,
  // and a Pascal string's length byte comes out of that, leaving 255 for text.
  io.PStr(24, d.folderNameA, 256);
  io.PStr(280, d.volumeNameA, 256);
  io.PStr(536, d.folderNameB, 256);
  io.PStr(792, d.volumeNameB, 256);
  io.U64(1048, d.lastRunTime);
  io.U8(1056, d.masterCopyFlag);
  io.U8(1057, d.optionBox2);
  io.U8(1058, d.openAtLaunch);
  io.U8(1059, d.optionBox4);
  // A file filter has 274 bytes here: 1060 + 274 = 1334, the second filter, and 1334 + 274 = 1608,
  // the next field. A sub-record that grew would run into its neighbour.
  FileFilter(io, 1060, d.fileFilterCopy);
  FileFilter(io, 1334, d.fileFilterDontCopy);
  io.U8(1608, d.spare4);
  io.U8(1609, d.spare5);
  io.U8(1610, d.previewBeforeCopy);
  io.U8(1611, d.startWhenOpened);
  io.U8(1612, d.startOptionListed1);
  io.U8(1613, d.afterRunEnabled);
  io.U16(1614, d.afterRunAction);
  io.U8(1616, d.completionByte1);
  io.U8(1617, d.completionByte2);
  io.U16(1618, d.completionFlags);
  io.U8(1620, d.multiItemsOption);
  io.U8(1621, d.directionReversed);
  io.U8(1622, d.scanFlagByte);
  io.U8(1623, d.startOptionListed2);
  io.U8(1624, d.folderAIsVolume);
  io.U8(1625, d.folderBIsVolume);
  io.U8(1626, d.ejectVolumeA);
  io.U8(1627, d.ejectVolumeB);
  io.U8(1628, d.serverVolumeA);
  io.U8(1629, d.serverVolumeB);
  io.U8(1630, d.scanByte1);
  io.U8(1631, d.scanByte2);
  io.U16(1632, d.scanWord1);
  io.U16(1634, d.scanWord2);
  FileFilter(io, 1636, d.fileFilterSpare);
  io.U8(1910, d.spare6);
  // Byte 1911 belongs to no field: the single byte at 1910 is followed by a gap that puts this
  // 16-bit value on an even offset. The same happens at 2189.
  io.U16(1912, d.spare7);
  FileFilter(io, 1914, d.fileFilterSpare2);
  io.U8(2188, d.spare8);
  io.U16(2190, d.spare9);
  io.U8(2192, d.spare10);
  io.U8(2193, d.scanOption1);
  io.U8(2194, d.scanOption2);
  io.U8(2195, d.scanOption3);
  io.U16(2196, d.startOptionFlags);
  io.U16(2198, d.startRepeat);
  io.U16(2200, d.startWord3);
  io.U8(2202, d.completionByte3);
  io.U8(2203, d.completionByte4);
  io.U32(2204, d.nextStartTime);
  io.U32(2208, d.spare11);
}

// Covers offsets 2212 to 4035, continuing directly after the last field of the head.
template <class IO, class D>
void WalkSettingsServersAndFilters(IO& io, D& d) {
  io.U8(2212, d.syncDeletedFiles);
  io.U8(2213, d.scanByte3);
  io.U8(2214, d.autoConnectByte0);
  io.U8(2215, d.autoConnectA);
  io.U8(2216, d.autoConnectB);
  io.U8(2217, d.autoConnectByte3);
  // A fixed run of 32 bytes, given with its count: 2218 + 32 = 2250 for side B, and 2250 + 32 =
  // 2282 for the next field.
  io.Bytes(2218, d.serverPasswordA, 32);
  io.Bytes(2250, d.serverPasswordB, 32);
  io.U8(2282, d.dontCheckConflicts);
  io.U8(2283, d.askEditConflicts);
  io.U8(2284, d.askTypeConflicts);
  io.U8(2285, d.noMaster);
  io.U16(2286, d.editConflictHandling);
  io.U16(2288, d.typeConflictHandling);
  io.U8(2290, d.scanByte4);
  io.U8(2291, d.multiItemsByte);
  io.U16(2292, d.serverWord1A);
  io.U16(2294, d.serverWord2A);
  io.U32(2296, d.serverLongA);
  io.U16(2300, d.connectWord1A);
  io.U16(2302, d.connectWord2A);
  io.U32(2304, d.connectLongA);
  io.U16(2308, d.connectWord1B);
  io.U16(2310, d.connectWord2B);
  io.U32(2312, d.connectLongB);
  // Criteria take 20 bytes each: 2316, then 2336, then the next field at 2356.
  Criteria(io, 2316, d.copyCriteriaA);
  Criteria(io, 2336, d.copyCriteriaB);
  io.U8(2356, d.completionByte5);
  io.U8(2357, d.openFileAfterRun);
  io.U8(2358, d.spare12);
  io.U8(2359, d.completionByte6);
  // The next field at 2872 leaves 512 bytes, which is a 16-bit length and 255 two-byte characters
  // (2 + 510).
  io.Uni(2360, d.openFileName);
  io.U16(2872, d.startWeekdays);
  io.U16(2874, d.copyJobWord);
  // Folder filters take 540 bytes each: 2876, then 3416, then the next field at 3956.
  FolderFilter(io, 2876, d.folderFilterCopyOnly);
  FolderFilter(io, 3416, d.folderFilterDontCopy);
  io.U16(3956, d.countdownSeconds);
  io.U8(3958, d.spare13);
  io.U8(3959, d.scanOption4);
  io.U32(3960, d.startWindow1);
  io.U32(3964, d.startWindow2);
  io.U16(3968, d.folderAState);
  io.U16(3970, d.folderBState);
  // These slots are 32 bytes wide in total, so at most 31 characters fit after the length byte.
  io.PStr(3972, d.spare14, 32);
  io.PStr(4004, d.spare15, 32);
}

// Covers offsets 4036 to 6783.
template <class IO, class D>
void WalkSettingsCompare(IO& io, D& d) {
  io.U8(4036, d.compareByte1);
  io.U8(4037, d.compareByte2);
  io.U8(4038, d.compareByte3);
  io.U8(4039, d.compareByte4);
  io.U16(4040, d.folderFlags);
  io.U8(4042, d.compareByte5);
  io.U8(4043, d.compareByte6);
  io.U32(4044, d.volumeIDA);
  io.U32(4048, d.volumeIDB);
  io.U32(4052, d.compareValue1);
  io.U32(4056, d.compareValue2);
  io.U8(4060, d.scanOption5);
  io.U8(4061, d.spare16);
  io.U8(4062, d.scanOption6);
  io.U8(4063, d.scanOption7);
  io.U8(4064, d.compareByte7);
  io.U8(4065, d.timedStartPending);
  io.U16(4066, d.startWord4);
  io.U32(4068, d.lastSyncTime);
  io.PStr(4072, d.serverUserA, 32);
  io.PStr(4104, d.serverUserB, 32);
  io.U8(4136, d.compareByte8);
  io.U8(4137, d.runAsRoot);
  io.U8(4138, d.scanOption8);
  io.U8(4139, d.openFileBeforeStart);
  io.U16(4140, d.scanWord3);
  io.U16(4142, d.scanWord4);
  io.U16(4144, d.filterWord5);
  io.U16(4146, d.filterWord6);
  io.Uni(4148, d.folderUniNameA);
  io.Uni(4660, d.volumeUniNameA);
  io.Uni(5172, d.folderUniNameB);
  io.Uni(5684, d.volumeUniNameB);
  io.U32(6196, d.compareLong);
  io.U16(6200, d.syncKind);
  io.U16(6202, d.savedMasterSide);
  io.U16(6204, d.savedDirection);
  io.U16(6206, d.multiItemsWord);
  // Nine 16-bit values: the last, i = 8, lies at 6224 and ends at 6226. Two bytes stay uncovered
  // so that the 32-bit field after them starts at 6228, a multiple of 4.
  for (int i = 0; i < 9; ++i) io.U16(6208 + 2 * i, d.permissionOptions[i]);
  io.U32(6228, d.settingsHash);
  io.U32(6232, d.verifyFlags);
  io.U32(6236, d.verifyLong);
  io.Uni(6240, d.startVolumeName);
  // Each wakeup record has 16 bytes, so the second ends at 6784, where the archive part begins.
  Wakeup(io, 6752, d.wakeupA);
  Wakeup(io, 6768, d.wakeupB);
}

// Covers offsets 6784 to 9547. Its filters and criteria have the same widths as those in the
// earlier parts, since they go through the same helpers.
template <class IO, class D>
void WalkSettingsArchive(IO& io, D& d) {
  io.U32(6784, d.archiveFlags);
  io.U32(6788, d.archiveLong2);
  io.U16(6792, d.archiveWord1);
  io.U16(6794, d.archiveWord2);
  FileFilter(io, 6796, d.archiveFileFilter);
  FileFilter(io, 7070, d.archiveFileFilterNot);
  Criteria(io, 7344, d.archiveCriteriaA);
  Criteria(io, 7364, d.archiveCriteriaB);
  FolderFilter(io, 7384, d.archiveFolderFilter);
  FolderFilter(io, 7924, d.archiveFolderFilterNot);
  io.U8(8464, d.archiveByte1);
  io.U8(8465, d.archiveByte2);
  io.U8(8466, d.archiveByte3);
  io.U8(8467, d.sameVolumeFlag);
  io.U32(8468, d.archiveVolumeIDA);
  io.U32(8472, d.archiveVolCreateDateA);
  io.U32(8476, d.archiveVolumeIDB);
  io.U32(8480, d.archiveVolCreateDateB);
  io.U32(8484, d.archiveLimit1);
  io.U32(8488, d.archiveLimit2);
  io.U32(8492, d.archiveLimit3);
  io.U32(8496, d.archiveLimit4);
  io.U8(8500, d.mountVolumeA);
  io.U8(8501, d.mountVolumeB);
  io.U8(8502, d.scanByte5);
  io.U8(8503, d.scanByte6);
  io.U16(8504, d.scanWord5);
  io.U16(8506, d.scanWord6);
  io.U8(8508, d.syncMultipleItems);
  io.U8(8509, d.pcCompat1);
  io.U8(8510, d.pcCompat2);
  io.U8(8511, d.pcCompat3);
  io.U8(8512, d.pcCompat4);
  io.U8(8513, d.specificFilesCopy);
  io.U8(8514, d.specificFilesDontCopy);
  io.U8(8515, d.fastScanFlags);
  io.U8(8516, d.specificByte3);
  io.U8(8517, d.specificByte4);
  io.U8(8518, d.completionByte7);
  io.U8(8519, d.spare18);
  io.U32(8520, d.archiveLong3);
  io.Uni(8524, d.spare19);
  io.Uni(9036, d.spare20);
}

// Covers the remaining offsets from 9548.
template <class IO, class D>
void WalkSettingsTail(IO& io, D& d) {
  io.U32(9548, d.extAttrMode);
  io.U32(9552, d.scanLong1);
  io.U32(9556, d.scanLong2);
  io.U32(9560, d.scanLong3);
  io.U32(9564, d.scanLong4);
  io.U32(9568, d.aclMode);
  io.U32(9572, d.startLong1);
  io.U32(9576, d.startLong2);
  io.U32(9580, d.startLong3);
  io.U32(9584, d.startLong4);
  io.U32(9588, d.startLong5);
  io.U32(9592, d.startLong6);
  io.U32(9596, d.spare21);
  io.U32(9600, d.spare22);
  io.U32(9604, d.spare23);
  io.U8(9608, d.spare24);
  // Offset 9609 is skipped to keep this value on an even offset, and so is 9615 before the array
  // below.
  io.U16(9610, d.spare25);
  io.U8(9612, d.spare26);
  io.U8(9613, d.spare27);
  io.U8(9614, d.spare28);
  // Ten values fill 9616 to 9635, right up to the byte run at 9636.
  for (int i = 0; i < 10; ++i) io.U16(9616 + 2 * i, d.spare29[i]);
  io.Bytes(9636, d.spare30, 4);
  // The last field ends at 9644, so the walk needs a record of at least that many bytes.
  io.U32(9640, d.spare31);
}

// Since every field names its own offset, the order of the five parts does not affect the layout.
// A field has to be added to one part only, and both directions then handle it.
template <class IO, class D>
void WalkSettings(IO& io, D& d) {
  WalkSettingsHead(io, d);
  WalkSettingsServersAndFilters(io, d);
  WalkSettingsCompare(io, d);
  WalkSettingsArchive(io, d);
  WalkSettingsTail(io, d);
}

}  // namespace

// The writer is given no size, so the caller must supply a buffer that holds the full record.
void PackDocWinInfo(const DocWinInfo* doc, UInt8* record) {
  FormWriter w(record, StoredOrder::kBigEndian);
  WalkSettings(w, *doc);
}

// Overwrites every field the walk names; anything else in doc keeps its value.
void UnpackDocWinInfo(const UInt8* record, DocWinInfo* doc, size_t size) {
  // A longer record takes this branch too, and its bytes past the last known field are ignored.
  if (size >= kDocSettingsSize) {
    FormReader r(record, StoredOrder::kBigEndian);
    WalkSettings(r, *doc);
    return;
  }
  // An earlier, shorter record: read from a zeroed full-size copy so every
  // field past its end reads as zero and nothing is read out of bounds.
  std::vector<UInt8> full(kDocSettingsSize, 0);
  // Size is below kDocSettingsSize here, so the copy fits. For a record of 6784 bytes, everything
  // through wakeupB comes from the record, while archiveFlags and all later fields become 0.
  std::memcpy(full.data(), record, size);
  FormReader r(full.data(), StoredOrder::kBigEndian);
  WalkSettings(r, *doc);
}
