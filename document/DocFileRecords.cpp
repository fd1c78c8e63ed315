// The record table of the document data file.
#include "DocFileRecords.h"

namespace {

using K = DocRecordKind;
using D = DocWinInfo;

// Maps each four-character record tag to a payload kind and a DocWinInfo member pointer, so that
// code can walk or look up records without a switch over the tags. One accessor hands out the
// whole array for passes in file order, the other finds one entry by tag. Entries of kind
// kSpecPaths name the same field as the kFolderSpecs entry just before them, as 'SPCH' does after
// 'SPCF', because their references belong to entries of that list. Keep such pairs together and in
// this order. DisposeDocHandles walks the same table, so a row added here also decides how its
// field is freed.
const DocRecord kRecords[] = {
    {FourCC("NAME"), K::kFilterRules, &D::fileNameList},
    {FourCC("SPCF"), K::kFolderSpecs, &D::copySpecificFiles},
    {FourCC("SPCH"), K::kSpecPaths, &D::copySpecificFiles},
    {FourCC("PTHA"), K::kPath, &D::folderPathA},
    {FourCC("PTHB"), K::kPath, &D::folderPathB},
    {FourCC("UPHA"), K::kRaw, &D::unixPathA},
    {FourCC("UPHB"), K::kRaw, &D::unixPathB},
    {FourCC("TYPE"), K::kFilterRules, &D::typeCreatorList},
    {FourCC("NNAM"), K::kFilterRules, &D::notFileNameList},
    {FourCC("NSPC"), K::kFolderSpecs, &D::dontCopySpecificFiles},
    {FourCC("NSPH"), K::kSpecPaths, &D::dontCopySpecificFiles},
    {FourCC("NTYP"), K::kFilterRules, &D::notTypeCreatorList},
    {FourCC("FLDR"), K::kFolderSpecs, &D::copyFolders},
    {FourCC("FPTH"), K::kSpecPaths, &D::copyFolders},
    {FourCC("NFDR"), K::kFolderSpecs, &D::dontCopyFolders},
    {FourCC("NPTH"), K::kSpecPaths, &D::dontCopyFolders},
    // The multiple-items list ('MULT', 'MULA', 'MULB') is written here by the
    // writer itself; see WriteMultipleItems.
    {FourCC("FLDN"), K::kFilterRules, &D::copyFolderNames},
    {FourCC("NFDN"), K::kFilterRules, &D::dontCopyFolderNames},
    {FourCC("PICA"), K::kRaw, &D::FolderAPictH},
    {FourCC("PICB"), K::kRaw, &D::FolderBPictH},
    {FourCC("SELA"), K::kRaw, &D::selectedFolderAPictH},
    {FourCC("SELB"), K::kRaw, &D::selectedFolderBPictH},
    {FourCC("ALSA"), K::kRaw, &D::folderAliasA},
    {FourCC("ALSB"), K::kRaw, &D::folderAliasB},
    {FourCC("MNTA"), K::kRaw, &D::mountDataA},
    {FourCC("MNTB"), K::kRaw, &D::mountDataB},
    {FourCC("MTIA"), K::kRaw, &D::serverMountInfoA},
    {FourCC("MTIB"), K::kRaw, &D::serverMountInfoB},
    {FourCC("LMTA"), K::kRaw, &D::DiskALocalMountH},
    {FourCC("LMTB"), K::kRaw, &D::DiskBLocalMountH},
    {FourCC("DAMA"), K::kRaw, &D::DiskADiskArbMountH},
    {FourCC("DAMB"), K::kRaw, &D::DiskBDiskArbMountH},
    {FourCC("WCHA"), K::kPath, &D::watchPathA},
    {FourCC("WCHB"), K::kPath, &D::watchPathB},
    {FourCC("BDES"), K::kRaw, &D::bdesData},
    {FourCC("FilP"), K::kRaw, &D::filePathH},
    {FourCC("OPNC"), K::kRaw, &D::openFileAlias},
    {FourCC("B4SA"), K::kRaw, &D::beforeStartAlias},
    {FourCC("ARCH"), K::kPath, &D::archiveFolderPathA},
    {FourCC("BRCH"), K::kPath, &D::archiveFolderPathB},
    {FourCC("AFLT"), K::kFilterRules, &D::archiveFileNameList},
    {FourCC("DFLT"), K::kFilterRules, &D::dontArchiveFileNameList},
    {FourCC("AFTP"), K::kFilterRules, &D::archiveTypeCreatorList},
    {FourCC("ASPC"), K::kFolderSpecs, &D::archiveSpecificFiles},
    {FourCC("AFIL"), K::kSpecPaths, &D::archiveSpecificFiles},
    {FourCC("DSPC"), K::kFolderSpecs, &D::dontArchiveSpecificFiles},
    {FourCC("DFIL"), K::kSpecPaths, &D::dontArchiveSpecificFiles},
    {FourCC("DFTP"), K::kFilterRules, &D::dontArchiveTypeCreatorList},
    {FourCC("AFLS"), K::kFolderSpecs, &D::archiveFolders},
    {FourCC("AFLh"), K::kSpecPaths, &D::archiveFolders},
    {FourCC("DFLS"), K::kFolderSpecs, &D::dontArchiveFolders},
    {FourCC("NFLh"), K::kSpecPaths, &D::dontArchiveFolders},
    {FourCC("AFLR"), K::kFilterRules, &D::archiveFolderNames},
    {FourCC("DFLR"), K::kFilterRules, &D::dontArchiveFolderNames},
};

}  // namespace

// The array is static and constant, so the pointer stays valid for the whole run and the caller
// must not free it. `count` is written unconditionally and must not be null.
const DocRecord* DocRecordTable(size_t* count) {
  *count = sizeof kRecords / sizeof kRecords[0];
  return kRecords;
}

// A linear search that compares the whole tag, so case matters: 'AFLh' is found but 'AFLH' is not.
// Tags handled outside the table, such as 'MULT', give NULL too, so a caller has to test for those
// separately. Tags must stay unique, since the first match wins.
const DocRecord* FindDocRecord(OSType tag) {
  for (const DocRecord& r : kRecords) {
    if (r.tag == tag) return &r;
  }
  return nullptr;
}
