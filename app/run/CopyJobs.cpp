/*
 * Turns a scan's arrays and a document's settings into a copy job and keeps the arrays in a side
 * table keyed by the job's address. QueueCopyJob calls MakeCopyJobWithArrays, which takes the
 * basic job from MakeCopyJob, writes further fields into it and registers the arrays; the job then
 * goes to AppendCopyJob. The arrays belong to this code from the call on. They leave the table
 * through TakeCopyJobArrays or are freed by DisposeCopyJob, so a job should end through one of
 * these.
 */
#include "CopyJobs.h"

#include <cstring>
#include <map>

#include "DocWinInfo.h"
#include "MacMemory.h"
#include "RunControl.h"
#include "VolumeInfo.h"

namespace {

// The arrays of the jobs that carry some, by job. A job freed without
// DisposeCopyJob leaves its entry until another job takes its address; the
// arrays are disposed of then.
std::map<const CopyJob*, CopyJobArrays>& JobArrays() {
  static std::map<const CopyJob*, CopyJobArrays> table;
  return table;
}

void DisposeArrays(CopyJobArrays* arrays) {
  if (arrays->folders != nullptr) DisposeFolderArray(&arrays->folders);
  if (arrays->files != nullptr) DisposeFileArray(&arrays->files);
}

// A job with neither array gets no entry, so CopyJobHasArrays is false for it and
// CountJobsWithArrays does not count it.
void Register(const CopyJob* job, CopyJobArrays arrays) {
  auto& table = JobArrays();
  auto it = table.find(job);
  if (it != table.end()) {
    DisposeArrays(&it->second);  // a job freed without DisposeCopyJob had this address
    // The old entry must go before emplace, which leaves an existing key untouched and would keep
    // pointers to the disposed arrays.
    table.erase(it);
  }
  if (arrays.folders != nullptr || arrays.files != nullptr) table.emplace(job, arrays);
}

// Copies byte by byte because an offset need not suit the type: the 8-byte total at 2588 is not on
// a multiple of 8. T decides how many bytes are written, hence the explicit Put<UInt8> and
// Put<UInt32> below. Nothing checks the range, so offset plus size must stay inside the job.
template <typename T>
void Put(CopyJob& job, size_t offset, T value) {
  std::memcpy(reinterpret_cast<UInt8*>(&job) + offset, &value, sizeof value);
}

// Field offsets of the job that the Start path fills.
constexpr size_t kTitleOffset = 16;
// The names of a pair lie 512 bytes apart, the size of an HFSUniStr255 (a 2-byte length and 255
// units of 2 bytes): 528 + 512 = 1040 and 1560 + 512 = 2072. The job is passed on verbatim, so an
// offset cannot change without its reader.
constexpr size_t kFolderNameAOffset = 528;
constexpr size_t kFolderNameBOffset = 1040;
constexpr size_t kVolumeNameAOffset = 1560;
constexpr size_t kVolumeNameBOffset = 2072;
constexpr size_t kFileCountOffset = 2584;
constexpr size_t kTotalKBOffset = 2588;
constexpr size_t kToleranceAOffset = 2596;
constexpr size_t kToleranceBOffset = 2600;
constexpr size_t kCompareOptionOffset = 2604;
constexpr size_t kCompareValueOffset = 2608;
constexpr size_t kDirectionOffset = 2624;
constexpr size_t kCompletionOptionOffset = 2625;
constexpr size_t kMainWindowOptionOffset = 2629;
constexpr size_t kCompletionByte1Offset = 2630;
constexpr size_t kFilterCriterionOffset = 4404;
constexpr size_t kCompletionByte6Offset = 4405;
constexpr size_t kArchiveLimitBytesAOffset = 5040;
constexpr size_t kArchiveLimitBytesBOffset = 5140;

// The permission bits a bootable copy never takes from the document.
constexpr UInt16 kBootableClearedPermissionBits = 0x0008 | 0x0010;

// The volume record of a side (608 bytes, host order) when the scan found
// folders: the volume as the document knows it, the Start path's volume
// reference, the server account and the mount switches. The password stays
// out: the job is written to the root helper's parameter file.
void PutVolumeRecord(CopyJob& job, size_t offset, const DocWinInfo& doc, bool a, SInt16 vRefNum) {
  VolumeRecord record{};
  record.name = a ? doc.volumeUniNameA : doc.volumeUniNameB;
  record.vRefNum = vRefNum;
  record.createDate = a ? doc.volCreateDateA : doc.volCreateDateB;
  record.volumeID = a ? doc.volumeIDA : doc.volumeIDB;
  const Str31& account = a ? doc.serverUserA : doc.serverUserB;
  // Copies the length byte and the characters, at most 32 bytes in all, so a bad length cannot run
  // past a Str31. A length of 5 copies 6 bytes; the rest stays zero from the initialisation.
  std::memcpy(record.account, account, size_t(account[0] > 31 ? 31 : account[0]) + 1);
  const UInt8 server = a ? doc.serverVolumeA : doc.serverVolumeB;
  record.isServerVolume = server;
  // Automatic mounting is set only for a server volume, whatever the document's connect switch
  // says.
  record.autoMount = server != 0 && (a ? doc.autoConnectA : doc.autoConnectB) != 0 ? 1 : 0;
  PackVolumeRecord(record, reinterpret_cast<UInt8*>(&job) + offset, StoredOrder::kHost, false);
}

void FillFromDocument(CopyJob& job, const DocWinInfo& doc, const FileArray* files) {
  Put(job, kTitleOffset, doc.docName);
  Put(job, kFolderNameAOffset, doc.folderUniNameA);
  Put(job, kFolderNameBOffset, doc.folderUniNameB);
  Put(job, kVolumeNameAOffset, doc.volumeUniNameA);
  Put(job, kVolumeNameBOffset, doc.volumeUniNameB);
  // Without a file array, the count and total stay as MakeCopyJob left them.
  if (files != nullptr) {
    const FileArrayHeader* header = FileHeader(files);
    Put<SInt32>(job, kFileCountOffset, header->filesToCopy);
    // Rounds up to whole kilobytes: 0 bytes give 0, 1 byte gives 1, 1024 give 1 and 1025 give 2.
    Put<UInt64>(job, kTotalKBOffset, (header->bytesToCopy + 1023) / 1024);
  }
  // Each of these values is sent as 0 while its switch is off, so a number left over in the
  // document has no effect on the job.
  Put<UInt32>(job, kToleranceAOffset, doc.compareByte5 != 0 ? doc.scanToleranceA : 0);
  Put<UInt32>(job, kToleranceBOffset, doc.compareByte5 != 0 ? doc.scanToleranceB : 0);
  Put<UInt32>(job, kCompareOptionOffset, doc.compareByte2);
  Put<UInt32>(job, kCompareValueOffset, doc.compareByte8 != 0 ? doc.compareLong : 0);
  job.verifyFlags = doc.verifyFlags;
  job.verifyLong = doc.verifyLong;
  Put<UInt8>(job, kDirectionOffset, doc.directionReversed);
  Put<UInt8>(job, kCompletionOptionOffset,
             doc.completionByte5 != 0 && doc.masterSide != 0 && doc.noMaster == 0 ? 1 : 0);
  Put<UInt8>(job, kMainWindowOptionOffset, doc.optionBox2);
  Put<UInt8>(job, kCompletionByte1Offset, doc.completionByte1);
  // The copy below takes its size from the document, so the build stops if the two layouts ever
  // differ in size.
  static_assert(sizeof job.permissionOptions == sizeof doc.permissionOptions);
  std::memcpy(&job.permissionOptions, doc.permissionOptions, sizeof doc.permissionOptions);
  // Must follow the memcpy, which would bring the bits back. The mask is 0xFFE7, so flags of
  // 0x001F become 0x0007; the document keeps its own.
  if (doc.syncKind == kSyncKindBootable) job.permissionOptions.flags &= UInt16(~kBootableClearedPermissionBits);
  job.copyJobWord = doc.copyJobWord;
  Put<UInt8>(job, kFilterCriterionOffset,
             doc.fileFilterCopy.DateKind > 4 || doc.fileFilterDontCopy.DateKind > 4 ? 1 : 0);
  Put<UInt8>(job, kCompletionByte6Offset, doc.completionByte6);
  job.scanOption4 = doc.syncKind == 5 ? 0 : doc.scanOption4;
  job.compareByte1 = doc.compareByte1;
  // All the conditions must hold: the bootable kind, the copy flag at exactly 1, and a master that
  // is in force and is side 1 or 2.
  job.bootableCopy = doc.syncKind == kSyncKindBootable && doc.masterCopyFlag == 1 && doc.noMaster == 0 &&
                             (doc.masterSide == 1 || doc.masterSide == 2)
                         ? 1
                         : 0;
  job.keepSyncInfo = doc.dontCheckConflicts == 0 && doc.masterSide == 0 ? 1 : 0;
  job.runAsRoot = doc.runAsRoot;
  job.pcCompat2 = doc.pcCompat2;
  job.archiveFlags = doc.archiveFlags;
  job.archiveLong2 = doc.archiveLong2;
  job.archiveLong3 = doc.archiveLong3;
  job.archiveLimit1 = doc.archiveLimit1;
  job.archiveLimit3 = doc.archiveLimit3;
  // Widened to 64 bits before multiplying, since the product soon outgrows 32: a limit of 5000
  // gives 5,000,000,000.
  Put<UInt64>(job, kArchiveLimitBytesAOffset, UInt64(SInt64(SInt32(doc.archiveLimit2)) * 1000000));
  Put<UInt64>(job, kArchiveLimitBytesBOffset, UInt64(SInt64(SInt32(doc.archiveLimit4)) * 1000000));
  job.syncMultipleItems = doc.syncMultipleItems;
  job.extAttrMode = doc.extAttrMode;
  job.aclMode = doc.aclMode;
}

}  // namespace

std::unique_ptr<CopyJob> MakeCopyJobWithArrays(FolderArray* folders, FileArray* files, UInt32 startTime,
                                               const DocWinInfo& doc, SInt16 vRefNumA, SInt16 vRefNumB) {
  std::unique_ptr<CopyJob> job = MakeCopyJob(doc, vRefNumA, vRefNumB, startTime);
  if (job == nullptr) {
    CopyJobArrays arrays{folders, files};
    // The caller has already given up the arrays, so they are freed here when there is no job to
    // carry them.
    DisposeArrays(&arrays);
    return nullptr;
  }
  if (folders != nullptr) {
    PutVolumeRecord(*job, kJobVolumeRecordAOffset, doc, true, vRefNumA);
    PutVolumeRecord(*job, kJobVolumeRecordBOffset, doc, false, vRefNumB);
  }
  FillFromDocument(*job, doc, files);
  // The key is the address of the job on the heap, which stays the same when the unique_ptr is
  // moved into the queue. A copy of the job would have another address and carry no arrays.
  Register(job.get(), CopyJobArrays{folders, files});
  return job;
}

void QueueCopyJob(FolderArray* folders, FileArray* files, UInt32 startTime, UInt32, UInt32, DocWinInfo* doc,
                  void*, SInt16 vRefNumA, SInt16 vRefNumB) {
  // Even without a document the arrays are taken over and must be freed.
  if (doc == nullptr) {
    CopyJobArrays arrays{folders, files};
    DisposeArrays(&arrays);
    return;
  }
  std::unique_ptr<CopyJob> job = MakeCopyJobWithArrays(folders, files, startTime, *doc, vRefNumA, vRefNumB);
  if (job == nullptr) return;
  Handle alias = nullptr;
  if (doc->openFileAfterRun != 0 && doc->openFileAlias != nullptr) {
    alias = doc->openFileAlias;
    // HandToHand replaces the variable with a handle to a duplicate. If that fails, the job is
    // still queued, without an alias, so that it never shares the document's handle.
    if (HandToHand(&alias) != noErr) alias = nullptr;  // the document keeps its own
  }
  AppendCopyJob(std::move(job), alias);
}

CopyJobArrays PeekCopyJobArrays(const CopyJob& job) {
  auto& table = JobArrays();
  auto it = table.find(&job);
  return it == table.end() ? CopyJobArrays{} : it->second;
}

// The pointers are copied out before the entry is erased. A second call for the same job finds
// nothing and returns nulls, so the arrays cannot be handed out twice.
CopyJobArrays TakeCopyJobArrays(const CopyJob& job) {
  auto& table = JobArrays();
  auto it = table.find(&job);
  if (it == table.end()) return {};
  CopyJobArrays arrays = it->second;
  table.erase(it);
  return arrays;
}

bool CopyJobHasArrays(const CopyJob& job) { return JobArrays().count(&job) != 0; }

void DisposeCopyJob(std::unique_ptr<CopyJob>* job) {
  if (job == nullptr || *job == nullptr) return;
  // The arrays are taken while the job still exists, because its address is the key. Freeing the
  // job first would leave an entry that a later job at the same address could find.
  CopyJobArrays arrays = TakeCopyJobArrays(**job);
  DisposeArrays(&arrays);
  job->reset();
}

// Entries left by jobs freed without DisposeCopyJob are counted too, until their address is
// registered again.
size_t CountJobsWithArrays() { return JobArrays().size(); }
