// The file filter on FileRecords and the filter sets of a scan.
#include "PairingFilters.h"

#include <new>

#include "DateArithmetic.h"
#include "DateTimeUtils.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"
#include "ToolboxWrappers.h"

namespace {

// Decides whether a file record passes a scan's filters, and prepares those filters from the
// document's settings. BuildFilterSets turns the settings into a scan set and an archive set, each
// with a copy half and a don't-copy half, and also fills the folder rules. SetFilterReferenceDates
// must follow it before relative dates are tested. FileFilterIncludes then runs the halves over a
// record and stores a rejection in the record's flags, so later calls for that file see it.
constexpr OSType kTypeApplication = FourCC("APPL");

// Drops the top two bits, which FillHalf reads as switches, leaving a 30-bit size in kilobytes.
UInt32 SizeKilobytes(UInt32 criterion) { return criterion & 0x3FFFFFFF; }

// Stores the document's list handles themselves, not copies, so the lists must stay valid while
// the half is in use. referenceDate is not set here; SetFilterReferenceDates does that.
void FillHalf(FileFilterHalf* h, const FileFilterSettings& s, const FilterCriteria& crit,
              Handle names, Handle specific, UInt8 specificOn, Handle types, UInt32 size,
              UInt8 labelOn, UInt16 labelSet, UInt8 aliasOn, UInt16 matchAll,
              const UTCDateTime& lastSync) {
  h->on = s.AnyChecked != 0;
  h->nameListOn = s.NameRulesOn != 0;
  h->defaultKind = s.DefaultRuleKind;
  h->nameList = names;
  h->specificOn = specificOn != 0;
  h->specificFiles = specific;
  h->dateOn = s.DateOn != 0;
  h->dateKind = s.DateKind;
  h->fixedDate = s.DateValue;
  h->dateUnit = crit.AgeUnit;
  h->dateCount = crit.AgeNumber;
  h->lastSyncUTC = lastSync;
  h->typesOn = s.TypesOn != 0;
  h->typeList = types;
  h->applicationsOn = s.ApplicationsOn != 0;
  h->sizeOn = (size & 0x80000000u) != 0;
  h->sizeLarger = (size & 0x40000000u) != 0;
  // Widened before multiplying, as a 30-bit count times 1024 does not fit in 32 bits. For example,
  // 0xC0000064 means on, larger than, 100 KB: a limit of 102,400 bytes.
  h->sizeLimit = UInt64(SizeKilobytes(size)) * 1024;
  h->invisibleOn = crit.InvisibleOn != 0;
  h->specialNameOn = crit.CustomIconOn != 0;
  h->labelOn = labelOn != 0;
  h->labelSet = labelSet;
  h->aliasOn = aliasOn != 0;
  h->matchAll = matchAll;
}

// An unfilled half: off, match-all 1.
void EmptyHalf(FileFilterHalf* h) {
  *h = FileFilterHalf{};
  // With `on` false, FileFilterIncludes passes over this half, so an archive set without its flags
  // lets files through.
  h->matchAll = 1;
}

// Kinds 1 and 2 compare with the fixed date, 3 and 4 with the scan start minus an age, 5 and 6
// with the last synchronisation. Within each couple the two arguments are swapped. An unknown kind
// matches no file, which under match-all makes the whole half fail.
Boolean DateMatches(const FileFilterHalf& h, const UTCDateTime& d) {
  switch (h.dateKind) {
    case 1: return IsUTCDateTimeLater(&h.fixedDate, &d);
    case 2: return IsUTCDateTimeLater(&d, &h.fixedDate);
    case 3: return IsUTCDateTimeLater(&d, &h.referenceDate);
    case 4: return IsUTCDateTimeLater(&h.referenceDate, &d);
    case 5: return IsUTCDateTimeLater(&h.lastSyncUTC, &d);
    case 6: return IsUTCDateTimeLater(&d, &h.lastSyncUTC);
    default: return false;
  }
}

Boolean IsSpecialName(const HFSUniStr255* name) {
  static const HFSUniStr255 kIcon{5, {'I', 'c', 'o', 'n', 0x13}};
  return name->length == 5 && EqualUniStr(name, &kIcon, false);
}

// Applies one half: 1 matched (include for copy / exclude for don't-copy
// decided by the caller), with `any` telling whether a criterion was on.
Boolean HalfMatches(const FileFilterHalf& h, Boolean withLabel, SInt32 index,
                    FolderScanContext* c, Boolean* anyEnabled) {
  // The enabled criteria are tried in table order and testing stops as soon as the result is
  // settled. To add a criterion, add a row with its switch and test; the loop needs no change.
  FileRecord* r = GetFileRecord(c->files, index, -341);
  const HFSUniStr255* name = GetFileName(c->files, r);
  UTCDateTime date{r->modDateHigh, r->modDateLow, r->modDateFraction};
  // Both forks count towards the size criterion.
  UInt64 size = r->dataSize + r->rsrcSize;
  struct Criterion {
    Boolean on;
    bool (*test)(const FileFilterHalf&, FileRecord*, const HFSUniStr255*, const UTCDateTime&,
                 UInt64, SInt32, FolderScanContext*);
  };
  const Criterion criteria[] = {
      {h.nameListOn, [](const FileFilterHalf& h, FileRecord*, const HFSUniStr255* n,
                        const UTCDateTime&, UInt64, SInt32, FolderScanContext*) -> bool {
         return MatchFileNameList(n, h.nameList, h.defaultKind);
       }},
      {h.specificOn, [](const FileFilterHalf& h, FileRecord*, const HFSUniStr255*,
                        const UTCDateTime&, UInt64, SInt32 i, FolderScanContext* c) -> bool {
         return IsSpecificFile(i, h.specificFiles, c);
       }},
      {h.dateOn, [](const FileFilterHalf& h, FileRecord*, const HFSUniStr255*,
                    const UTCDateTime& d, UInt64, SInt32, FolderScanContext*) -> bool {
         return DateMatches(h, d);
       }},
      {h.typesOn, [](const FileFilterHalf& h, FileRecord* r, const HFSUniStr255*,
                     const UTCDateTime&, UInt64, SInt32, FolderScanContext*) -> bool {
         return TypeCreatorInList(h.typeList, r->fileType, r->creator);
       }},
      {h.applicationsOn, [](const FileFilterHalf&, FileRecord* r, const HFSUniStr255*,
                            const UTCDateTime&, UInt64, SInt32, FolderScanContext*) -> bool {
         return r->fileType == kTypeApplication;
       }},
      {h.sizeOn, [](const FileFilterHalf& h, FileRecord*, const HFSUniStr255*,
                    const UTCDateTime&, UInt64 s, SInt32, FolderScanContext*) -> bool {
         // Both comparisons are strict: with a limit of 102,400, a file of exactly 102,400 bytes
         // is neither larger nor smaller and does not match.
         return h.sizeLarger ? s > h.sizeLimit : s < h.sizeLimit;
       }},
      {h.invisibleOn, [](const FileFilterHalf&, FileRecord* r, const HFSUniStr255* n,
                         const UTCDateTime&, UInt64, SInt32, FolderScanContext*) -> bool {
         return (r->flags & kFileInvisible) || (n->length > 0 && n->unicode[0] == '.');
       }},
      {h.specialNameOn, [](const FileFilterHalf&, FileRecord*, const HFSUniStr255* n,
                           const UTCDateTime&, UInt64, SInt32, FolderScanContext*) -> bool {
         return IsSpecialName(n);
       }},
      {Boolean(withLabel && h.labelOn),
       [](const FileFilterHalf& h, FileRecord* r, const HFSUniStr255*, const UTCDateTime&,
          UInt64, SInt32, FolderScanContext*) -> bool {
         // The label number selects one bit of labelSet. With labelSet 0x0006, label 2 gives 6 >>
         // 2 = 1 and matches, while label 3 gives 0 and does not.
         return (h.labelSet >> ((r->flags & kFileLabelMask) >> 12)) & 1;
       }},
      {h.aliasOn, [](const FileFilterHalf&, FileRecord* r, const HFSUniStr255*,
                     const UTCDateTime&, UInt64, SInt32, FolderScanContext*) -> bool {
         return (r->flags & kFileAlias) != 0;
       }},
  };
  // Only the value 1 means that all criteria must hold; any other value means that one is enough.
  Boolean matchAll = h.matchAll == 1;
  *anyEnabled = false;
  Boolean anyMatched = false;
  for (const Criterion& k : criteria) {
    if (!k.on) continue;
    *anyEnabled = true;
    Boolean m = k.test(h, r, name, date, size, index, c);
    if (m) anyMatched = true;
    if (matchAll && !m) return false;
    if (!matchAll && m) return true;
  }
  // Reaching this point under match-all means no enabled test failed, so the half matches if at
  // least one was enabled. A half with none enabled therefore gives false in both modes.
  return matchAll ? *anyEnabled : anyMatched;
}

}  // namespace

// The low two bits of Kind say what must agree: 1 the type, 2 the creator, 3 both. A rule with 0
// there matches nothing. One matching rule is enough, and a missing or empty list gives false.
Boolean TypeCreatorInList(Handle list, OSType type, OSType creator) {
  if (!list || !*list) return false;
  size_t n = size_t(GetHandleSize(list)) / sizeof(FilterRule);
  const auto* rules = reinterpret_cast<const FilterRule*>(*list);
  for (size_t i = 0; i < n; ++i) {
    SInt32 kind = rules[i].Kind & 3;
    if (kind == 1 && rules[i].FileType == type) return true;
    if (kind == 3 && rules[i].FileType == type && rules[i].FileCreator == creator) return true;
    if (kind == 2 && rules[i].FileCreator == creator) return true;
  }
  return false;
}

Boolean IsSpecificFile(SInt32 index, Handle list, FolderScanContext* c) {
  if (!list || !*list) return false;
  size_t n = size_t(GetHandleSize(list)) / sizeof(FolderSpec);
  const auto* specs = reinterpret_cast<const FolderSpec*>(*list);
  // A record is compared by parent folder ID, volume and name, so it must be present and have a
  // folder. Volume and directory IDs in the list must be current, or the file will not be
  // recognised.
  auto matches = [&](SInt32 fi) {
    FileRecord* r = GetFileRecord(c->files, fi, -342);
    if (!(r->flags & kFilePresent) || r->folder < 0) return false;
    UInt32 dirID = GetFolderRecord(c->folders, r->folder, -342)->dirID;
    FSVolumeRefNum v = 0;
    GetFolderVRef(c->folders, r->folder, &v);
    const HFSUniStr255* name = GetFileName(c->files, r);
    for (size_t i = 0; i < n; ++i)
      if (specs[i].DirID == dirID && specs[i].VRefNum == v && EqualUniStr(&specs[i].Name, name, false))
        return true;
    return false;
  };
  if (matches(index)) return true;
  // Listing a file on one side selects its partner too: if the record itself is not in the list,
  // its counterpart is tried. A negative index means it has none.
  SInt32 cp = GetFileRecord(c->files, index, -342)->counterpart;
  return cp >= 0 && matches(cp);
}

// The copy half is asked first, and a file it does not match is out. The don't-copy half can then
// only remove files, never bring one back.
Boolean FileFilterIncludes(SInt32 index, const FileFilterSet* set, FolderScanContext* c) {
  FileRecord* r = GetFileRecord(c->files, index, -343);
  if (r->flags & kFileExcluded) return false;  // left out before (filter or name clash)
  if (!set || (!set->copy.on && !set->dontCopy.on)) return true;
  Boolean included = true, any = false;
  // When the copy half is on but has no enabled criterion, HalfMatches returns false and the file
  // is left out.
  if (set->copy.on) included = HalfMatches(set->copy, true, index, c, &any);
  if (included && set->dontCopy.on) {
    Boolean matched = HalfMatches(set->dontCopy, false, index, c, &any);
    if (matched && any) included = false;
  }
  // The mark outlasts the call: the next call for this record returns false at once, whichever set
  // it is given.
  if (!included) GetFileRecord(c->files, index, -343)->flags |= kFileExcluded;
  return included;
}

void SetFilterReferenceDates(FileFilterSet* set, FolderScanContext* c) {
  if (!set) return;
  UTCDateTime now{};
  // If the conversion fails, the local time is used as it stands, so relative dates may be off by
  // the time zone difference but still work.
  if (ConvertLocalToUTCDateTime(&c->scanStartLocal, &now) != noErr) {
    now.highSeconds = c->scanStartLocal.highSeconds;
    now.lowSeconds = c->scanStartLocal.lowSeconds;
  }
  for (FileFilterHalf* h : {&set->copy, &set->dontCopy}) {
    h->referenceDate = now;
    // Kinds 5 and 6 are shifted as well, without effect, since DateMatches compares them with
    // lastSyncUTC.
    if (h->dateOn && h->dateKind >= 3)
      SubtractFromUTCDateTime(h->dateUnit, SInt16(h->dateCount), &h->referenceDate);
  }
}

// The context's lastSyncUTC must be set beforehand, because its value is copied into the halves.
// The old sets are dropped first, so after memFullErr both pointers are NULL and the folder rules
// are still the earlier ones.
OSErr BuildFilterSets(DocWinInfo* d, FolderScanContext* c) {
  DisposeFilterSets(c);
  auto* scan = new (std::nothrow) FileFilterSet{};
  auto* archive = new (std::nothrow) FileFilterSet{};
  if (!scan || !archive) {
    delete scan;
    delete archive;
    return memFullErr;
  }
  FillHalf(&scan->copy, d->fileFilterCopy, d->copyCriteriaA, d->fileNameList,
           d->copySpecificFiles, d->specificFilesCopy, d->typeCreatorList, d->scanLong1,
           d->scanByte1, d->scanWord1, d->scanByte4, d->scanWord3, c->lastSyncUTC);
  // The don't-copy half gets no label setting, matching FileFilterIncludes, which passes false for
  // its label test.
  FillHalf(&scan->dontCopy, d->fileFilterDontCopy, d->copyCriteriaB, d->notFileNameList,
           d->dontCopySpecificFiles, d->specificFilesDontCopy, d->notTypeCreatorList, d->scanLong2,
           0, 0, d->scanByte3, d->scanWord4, c->lastSyncUTC);
  EmptyHalf(&archive->copy);
  EmptyHalf(&archive->dontCopy);
  if (d->archiveFlags & 0x4)
    FillHalf(&archive->copy, d->archiveFileFilter, d->archiveCriteriaA, d->archiveFileNameList,
             d->archiveSpecificFiles, d->specificByte3, d->archiveTypeCreatorList, d->scanLong3,
             0, 0, 0, d->archiveWord1, c->lastSyncUTC);
  if (d->archiveFlags & 0x8)
    FillHalf(&archive->dontCopy, d->archiveFileFilterNot, d->archiveCriteriaB,
             d->dontArchiveFileNameList, d->dontArchiveSpecificFiles, d->specificByte4,
             d->dontArchiveTypeCreatorList, d->scanLong4, 0, 0, 0, d->archiveWord2,
             c->lastSyncUTC);
  c->scanFileFilter = scan;
  c->archiveFileFilter = archive;
  // the folder rules; labels are applied after the pairing
  c->scanRules.copyOnly = d->folderFilterCopyOnly;
  c->scanRules.dontCopy = d->folderFilterDontCopy;
  c->scanRules.copyOnly.LabelsOn = 0;
  c->scanRules.dontCopy.LabelsOn = 0;
  c->scanRules.copyOnlyFolders = d->copyFolders;
  c->scanRules.dontCopyFolders = d->dontCopyFolders;
  c->scanRules.copyOnlyNames = d->copyFolderNames;
  c->scanRules.dontCopyNames = d->dontCopyFolderNames;
  c->scanRules.syncKind = SInt16(d->syncKind);
  // Cleared first so that rules from an earlier build do not survive when their flag is now off.
  // With archiveFlags 0x14, for instance, the copy half and the copy-only folder rules are filled
  // and both "not" parts stay empty.
  c->archiveRules = FolderFilterSet{};
  if (d->archiveFlags & 0x10) {
    c->archiveRules.copyOnly = d->archiveFolderFilter;
    c->archiveRules.copyOnly.LabelsOn = 0;
    c->archiveRules.copyOnlyFolders = d->archiveFolders;
    c->archiveRules.copyOnlyNames = d->archiveFolderNames;
  }
  if (d->archiveFlags & 0x20) {
    c->archiveRules.dontCopy = d->archiveFolderFilterNot;
    c->archiveRules.dontCopy.LabelsOn = 0;
    c->archiveRules.dontCopyFolders = d->dontArchiveFolders;
    c->archiveRules.dontCopyNames = d->dontArchiveFolderNames;
  }
  c->archiveRules.syncKind = SInt16(d->syncKind);
  return noErr;
}

// The pointers are reset so that a second call, or the one at the start of BuildFilterSets,
// deletes nothing twice. The folder rules are left as they are.
void DisposeFilterSets(FolderScanContext* c) {
  delete c->scanFileFilter;
  delete c->archiveFileFilter;
  c->scanFileFilter = nullptr;
  c->archiveFileFilter = nullptr;
}

// Counts afresh from the flags instead of adjusting earlier totals. A record with both marks adds
// to both counts, and either output may be NULL if it is not wanted.
void RecountFileMarks(FileArray* files, SInt32* filesToCopy, SInt32* filesToDelete) {
  SInt32 copy = 0, del = 0;
  SInt32 count = FileHeader(files)->filledFileEntries;
  for (SInt32 i = 0; i < count; ++i) {
    UInt32 f = GetFileRecord(files, i, -344)->flags;
    if (f & kFileCopy) ++copy;
    if (f & kFileDelete) ++del;
  }
  if (filesToCopy) *filesToCopy = copy;
  if (filesToDelete) *filesToDelete = del;
}
