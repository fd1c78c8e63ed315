// Named values (parameters) handed between the application and the root
// helper through the shared block: small ones in the block's data area,
// larger ones in the one parameter file, whole arrays in array files.
//
// One writer at a time and one reading pass: the reader closes the parameter
// file for reading, which truncates it and empties the table; the reader of
// an array file truncates and removes it. Every operation reports through
// request.result and request.errNo of the block (array files through their
// descriptor first); callers test request.result after each step.
//
// Nothing read from the block or a file is trusted: every offset and length
// is checked against the data area or the file (1004 / 1008 otherwise),
// before any memory is allocated for it, and allocation failures give
// 1019 / 1020. Files are opened only as direct children of the temp folder,
// owned by the block's user (see SetShmFileOwner).
#pragma once

#include <sys/types.h>

#include <vector>

#include "FileArray.h"
#include "FolderArray.h"
#include "MacMemory.h"
#include "SharedMemBlock.h"
#include "SyncInfo.h"

// Result codes of the parameter transport.
enum : SInt32 {
  kShmParamNotFound = 1001,
  kShmNoHandleMemory = 1002,
  kShmLengthMismatch = 1003,
  kShmBadOffset = 1004,
  kShmCantOpenRead = 1006,
  kShmSeekFailed = 1007,
  kShmShortRead = 1008,
  kShmFileLengthMismatch = 1009,
  kShmTableFull = 1011,
  kShmNoDataRoom = 1012,
  kShmShortWrite = 1013,
  kShmNoTempFolder = 1014,
  kShmCantCreate = 1015,
  kShmCantOpenWrite = 1016,
  kShmNoWriteStream = 1018,
  kShmNoFileParamMemory = 1019,
  kShmNoPtrMemory = 1020,
  kShmNoPath = 1023,
};

inline constexpr UInt32 kShmParamFileId = FourCC("DOCF");  // FILE_PARAM_ID

// The user whose files the parameter and array files are: new files are
// given to that user (when this process may), and only files of that user
// are opened. By default this process's real user.
void SetShmFileOwner(uid_t owner);
uid_t GetShmFileOwner();

// ---- in-memory parameters -------------------------------------------------------
ShmParamEntry* FindParamEntry(SharedMemBlock* block, UInt32 id, UInt32 index);
Boolean GetShmParamData(SharedMemBlock* block, UInt32 id, UInt32 index, void* buffer, UInt32 length);
// A new pointer block with a copy; NULL for a NULL parameter and on failure.
Ptr GetShmParamPtr(SharedMemBlock* block, UInt32 id, UInt32 index);
void PutParamData(SharedMemBlock* block, UInt32 id, UInt32 index, const void* bytes, UInt32 length);
Boolean PutShmParamData(SharedMemBlock* block, UInt32 id, UInt32 index, const void* bytes, UInt32 length);
Boolean RemoveShmParam(SharedMemBlock* block, UInt32 id, UInt32 index);
SInt32 RemoveShmParamsWithId(SharedMemBlock* block, UInt32 id);

// ---- the parameter file -----------------------------------------------------------
ShmParamFileDesc* GetShmParamFileDesc(SharedMemBlock* block, UInt32 fileId);
void CreateShmParamFile(SharedMemBlock* block, UInt32 fileId);
void OpenShmParamFileWrite(SharedMemBlock* block, ShmParamFileDesc* desc);
void OpenShmParamFileForWrite(SharedMemBlock* block, UInt32 fileId);
void PutFileParamDesc(SharedMemBlock* block, UInt32 id, UInt32 index, SInt32 offset, UInt32 length);
void PutShmParamFileData(SharedMemBlock* block, UInt32 fileId, UInt32 id, UInt32 index, const void* bytes,
                         UInt32 length);
void PutShmParamFileHandle(SharedMemBlock* block, UInt32 fileId, UInt32 id, UInt32 index, Handle h);
void CloseShmParamFileWrite(SharedMemBlock* block, UInt32 fileId);
void ReadParamFileData(SharedMemBlock* block, UInt32 fileId, const ShmParamEntry* entry, void* buffer);
void GetShmFileParamData(SharedMemBlock* block, UInt32 fileId, UInt32 id, UInt32 index, void* buffer,
                         UInt32 length);
Ptr GetShmFileParamPtr(SharedMemBlock* block, UInt32 fileId, UInt32 id, UInt32 index);
Boolean GetShmFileParamHandle(SharedMemBlock* block, UInt32 fileId, UInt32 id, UInt32 index, Handle* out);
void CloseShmParamFileRead(SharedMemBlock* block, UInt32 fileId);
void DeleteShmParamFile(SharedMemBlock* block, UInt32 fileId);
// Whether this process has the parameter file open for writing / reading.
bool ShmParamFileWriteOpen();
bool ShmParamFileReadOpen();

// ---- array files ---------------------------------------------------------------------

// The descriptor of one array file as it crosses to the other process (284
// bytes, the in-memory parameter (array id, 1)). The slots are 32 bits wide;
// a process keeps its own streams and table beside it (FPFile).
struct FPFileDesc {
  UInt32 fileId;       // left 0
  UInt32 writeStream;  // slot only, 0
  UInt32 readStream;   // slot only, 0
  SInt32 writePos;     // file position after the last write
  char path[256];      // POSIX path, zero-terminated
  UInt32 table;        // slot only, 0
  SInt32 result;       // last error code of this file
  SInt32 errNo;        // its system error
};
static_assert(sizeof(FPFileDesc) == 284);

// One array file as a process holds it.
struct FPFile {
  FPFileDesc desc{};                  // what crosses
  int writeFD = -1;                   // this process's write descriptor
  int readFD = -1;                    // this process's read descriptor
  SInt32 capacity = 0;                // the table's capacity (1,023 + n × 1,024)
  std::vector<ShmParamEntry> table;   // the entries, offsets into the array file
  FPFile() = default;
  ~FPFile();
  FPFile(const FPFile&) = delete;
  FPFile& operator=(const FPFile&) = delete;
};

void CreateFPFile(FPFile* fp, UInt32 arrayId);
void OpenFPFileWrite(FPFile* fp);
void OpenFPFileForWrite(FPFile* fp, UInt32 arrayId);
void NewFPTable(FPFile* fp);
void PutFPData(FPFile* fp, UInt32 id, UInt32 index, const void* bytes, UInt32 length);
// Stores the table as (arrayId, 2) in the parameter file and closes the array file.
void CloseFPFile(SharedMemBlock* block, FPFile* fp, UInt32 fileId, UInt32 arrayId);
const ShmParamEntry* FindFPEntry(FPFile* fp, UInt32 id, UInt32 index);
// The entry's bytes (a NULL entry gives an empty vector and `isNull`).
Boolean ReadFPData(FPFile* fp, const ShmParamEntry* entry, std::vector<UInt8>* bytes);
Boolean SetupFPRead(SharedMemBlock* block, FPFile* fp, UInt32 arrayId);
// The stored table form: capacity, count, entries.
std::vector<UInt8> StoredFPTable(const FPFile* fp);

// Whole arrays, names in offset form (the caller converts them).
Boolean WriteFolderArrayHandle(SharedMemBlock* block, UInt32 arrayId, FolderArray* folders);
Boolean WriteFileArrayHandle(SharedMemBlock* block, UInt32 arrayId, FileArray* files);
// A NULL sync-info array is not written (true); its reader then finds none (false, no error).
Boolean WriteSyncInfoArrayHandle(SharedMemBlock* block, UInt32 arrayId, SyncInfoArray* sync);
Boolean ReadFolderArrayHandle(SharedMemBlock* block, UInt32 arrayId, FolderArray** out);
Boolean ReadSyncInfoArrayHandle(SharedMemBlock* block, UInt32 arrayId, SyncInfoArray** out);
Boolean ReadFileArrayHandle(SharedMemBlock* block, UInt32 arrayId, FileArray** out);

// Forgets this process's streams (tests; a block unmapped).
void ResetShmStreams();
