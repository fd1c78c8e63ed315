// File Manager, classic interface: FSSpec and parameter-block calls over the
// FSRef layer (Files.h), with the same contracts: no symbolic link is followed,
// errors are the Mac codes, IDs and vRefNums are the machine-wide ones.
//
// Pascal-string names (FSSpec.name, ioNamePtr) are MacRoman text; a name that
// MacRoman cannot hold is reached through the FSRef calls. vRefNum 0 never
// means "the startup volume": calls given 0 answer nsvErr (-35). The ...Sync
// calls complete before returning and also store their result in ioResult.
// All calls may be made from any thread.
#pragma once

#include "Files.h"

// ---- Finder information records (host order in memory) --------------------

// Finder information of a file, classic form.
struct FInfo {
  OSType fdType;     // file type
  OSType fdCreator;  // file creator
  UInt16 fdFlags;    // Finder flags
  Point fdLocation;  // position in its window
  SInt16 fdFldr;     // window that holds it
};

// Extended Finder information of a file, classic form.
struct FXInfo {
  SInt16 fdIconID;    // icon ID
  SInt16 fdReserved[3];  // zero
  SInt8 fdScript;     // script flag
  SInt8 fdXFlags;     // extended flags
  SInt16 fdComment;   // comment ID
  SInt32 fdPutAway;   // folder the item came from
};

// Finder information of a folder, classic form.
struct DInfo {
  Rect frRect;       // window bounds
  UInt16 frFlags;    // Finder flags
  Point frLocation;  // position in its parent's window
  SInt16 frView;     // view
};

// Extended Finder information of a folder, classic form.
struct DXInfo {
  Point frScroll;      // scroll position
  SInt32 frOpenChain;  // open folder chain
  SInt8 frScript;      // script flag
  SInt8 frXFlags;      // extended flags
  SInt16 frComment;    // comment ID
  SInt32 frPutAway;    // folder the item came from
};

// ioFlAttrib bits.
enum : SInt8 {
  kioFlAttribLockedBit = 0,
  kioFlAttribLockedMask = 0x01,
  kioFlAttribResOpenMask = 0x04,
  kioFlAttribDataOpenMask = 0x08,
  kioFlAttribDirMask = 0x10,
  ioDirMask = 0x10,
  kioFlAttribFileOpenMask = SInt8(0x80),
};

using ParmBlkPtr = union ParamBlockRec*;
using IOCompletionUPP = void (*)(ParmBlkPtr);

#define TALVANE_PB_HEADER                                                              \
  void* qLink;                  /* unused */                                           \
  SInt16 qType;                 /* unused */                                           \
  SInt16 ioTrap;                /* unused */                                           \
  Ptr ioCmdAddr;                /* unused */                                           \
  IOCompletionUPP ioCompletion; /* unused: every call here is synchronous */           \
  volatile OSErr ioResult;      /* the call's result */                               \
  StringPtr ioNamePtr;          /* Pascal name or partial path (':' separated), or null */ \
  FSVolumeRefNum ioVRefNum      /* volume */

// I/O on an open file, and the open calls.
struct HIOParam {
  TALVANE_PB_HEADER;
  FSIORefNum ioRefNum;  // open file reference
  SInt8 ioVersNum;      // unused
  SInt8 ioPermssn;      // open permission (fsRdPerm...)
  Ptr ioMisc;           // new name for PBHRenameSync (StringPtr)
  Ptr ioBuffer;         // data buffer
  SInt32 ioReqCount;    // bytes requested
  SInt32 ioActCount;    // bytes done
  SInt16 ioPosMode;     // fsAtMark...
  SInt32 ioPosOffset;   // position
};

// File information: create, delete, get/set Finder information, lock, rename.
struct HFileParam {
  TALVANE_PB_HEADER;
  FSIORefNum ioFRefNum;   // unused
  SInt8 ioFVersNum;       // unused
  SInt8 filler1;          // unused
  SInt16 ioFDirIndex;     // > 0: the index-th item of ioDirID; else by ioNamePtr
  SInt8 ioFlAttrib;       // kioFlAttrib* bits
  SInt8 ioFlVersNum;      // unused
  FInfo ioFlFndrInfo;     // Finder information
  SInt32 ioDirID;         // folder ID
  UInt16 ioFlStBlk;       // zero
  SInt32 ioFlLgLen;       // data fork length (clamped to 31 bits)
  SInt32 ioFlPyLen;       // data fork allocation
  UInt16 ioFlRStBlk;      // zero
  SInt32 ioFlRLgLen;      // resource fork length
  SInt32 ioFlRPyLen;      // resource fork allocation
  UInt32 ioFlCrDat;       // creation date, seconds since 1904 (local)
  UInt32 ioFlMdDat;       // modification date, seconds since 1904 (local)
};

// Volume information (PBHGetVInfoSync).
struct HVolumeParam {
  TALVANE_PB_HEADER;
  SInt32 filler2;        // unused
  SInt16 ioVolIndex;     // > 0: the index-th volume; 0: by ioVRefNum; < 0: by name, then vRefNum
  UInt32 ioVCrDate;      // creation date, seconds since 1904 (local)
  UInt32 ioVLsMod;       // modification date
  SInt16 ioVAtrb;        // attributes (bit 15 software lock, bit 7 hardware lock)
  UInt16 ioVNmFls;       // zero
  UInt16 ioVBitMap;      // zero
  UInt16 ioAllocPtr;     // zero
  UInt16 ioVNmAlBlks;    // allocation blocks, clamped to 16 bits
  UInt32 ioVAlBlkSiz;    // allocation block size
  UInt32 ioVClpSiz;      // clump size
  UInt16 ioAlBlSt;       // zero
  UInt32 ioVNxtCNID;     // zero
  UInt16 ioVFrBlk;       // free blocks, clamped to 16 bits
  UInt16 ioVSigWord;     // kHFSPlusSigWord
  SInt16 ioVDrvInfo;     // zero
  SInt16 ioVDRefNum;     // zero
  SInt16 ioVFSID;        // kFSVolumeFilesystemID
  UInt32 ioVBkUp;        // zero
  SInt16 ioVVersNum;     // zero
  UInt32 ioVWrCnt;       // zero
  UInt32 ioVFilCnt;      // zero
  UInt32 ioVDirCnt;      // zero
  SInt32 ioVFndrInfo[8]; // zero
};

// Exchange of two files' contents (PBExchangeFilesSync).
struct FIDParam {
  TALVANE_PB_HEADER;
  SInt32 filler14;      // unused
  StringPtr ioDestNamePtr;  // the other file's name
  SInt32 filler15;      // unused
  SInt32 ioDestDirID;   // the other file's folder
  SInt32 filler16;      // unused
  SInt32 filler17;      // unused
  SInt32 ioSrcDirID;    // the first file's folder
  SInt16 filler18;      // unused
  SInt32 ioFileID;      // unused
};

// ID to name mapping (PBHMapIDSync).
struct ObjParam {
  TALVANE_PB_HEADER;
  SInt16 filler7;     // unused
  SInt16 ioObjType;   // 1 user, 2 group
  StringPtr ioObjNamePtr;  // out: the name (Str31 buffer)
  SInt32 ioObjID;     // the uid or gid
};

union HParamBlockRec {
  HIOParam ioParam;            // opens and I/O
  HFileParam fileParam;        // file calls
  HVolumeParam volumeParam;    // volume calls
  FIDParam fidParam;           // exchange
  ObjParam objParam;           // ID mapping
};
using HParmBlkPtr = HParamBlockRec*;

// Catalog information of a file (PBGetCatInfoSync with a file).
struct HFileInfo {
  TALVANE_PB_HEADER;
  FSIORefNum ioFRefNum;   // unused
  SInt8 ioFVersNum;       // unused
  SInt8 filler1;          // unused
  SInt16 ioFDirIndex;     // > 0 index in ioDirID; 0 by name; -1 the folder ioDirID itself
  SInt8 ioFlAttrib;       // kioFlAttrib* bits (ioDirMask for a folder)
  SInt8 ioACUser;         // zero
  FInfo ioFlFndrInfo;     // Finder information
  SInt32 ioDirID;         // in: folder to look in; out: the item's ID
  UInt16 ioFlStBlk;       // zero
  SInt32 ioFlLgLen;       // data fork length (clamped to 31 bits)
  SInt32 ioFlPyLen;       // data fork allocation
  UInt16 ioFlRStBlk;      // zero
  SInt32 ioFlRLgLen;      // resource fork length
  SInt32 ioFlRPyLen;      // resource fork allocation
  UInt32 ioFlCrDat;       // creation date, seconds since 1904 (local)
  UInt32 ioFlMdDat;       // modification date
  UInt32 ioFlBkDat;       // backup date
  FXInfo ioFlXFndrInfo;   // extended Finder information
  SInt32 ioFlParID;       // parent folder ID
  SInt32 ioFlClpSiz;      // zero
};

// Catalog information of a folder (PBGetCatInfoSync with a folder).
struct DirInfo {
  TALVANE_PB_HEADER;
  FSIORefNum ioFRefNum;   // unused
  SInt8 ioFVersNum;       // unused
  SInt8 filler1;          // unused
  SInt16 ioFDirIndex;     // as HFileInfo
  SInt8 ioFlAttrib;       // ioDirMask set
  SInt8 ioACUser;         // zero
  DInfo ioDrUsrWds;       // Finder information
  SInt32 ioDrDirID;       // in: folder to look in; out: the folder's ID
  UInt16 ioDrNmFls;       // number of visible items
  SInt16 filler3[9];      // unused
  UInt32 ioDrCrDat;       // creation date
  UInt32 ioDrMdDat;       // modification date
  UInt32 ioDrBkDat;       // backup date
  DXInfo ioDrFndrInfo;    // extended Finder information
  SInt32 ioDrParID;       // parent folder ID
};

union CInfoPBRec {
  HFileInfo hFileInfo;  // when ioFlAttrib has no ioDirMask
  DirInfo dirInfo;      // when ioFlAttrib has ioDirMask
};
using CInfoPBPtr = CInfoPBRec*;

// Volume parameters (PBHGetVolParmsSync).
struct GetVolParmsInfoBuffer {
  SInt16 vMVersion;        // 4
  SInt32 vMAttrib;         // bHasFileIDs and friends
  Handle vMLocalHand;      // null
  SInt32 vMServerAdr;      // 0: not a server volume
  SInt32 vMVolumeGrade;    // 0
  SInt16 vMForeignPrivID;  // 0
  SInt32 vMExtendedAttributes;  // bit 0: ejectable (a volume under /Volumes)
  void* vMDeviceID;        // the device name ("sdb1"), owned by the layer, valid until exit
};

enum : SInt32 {
  bHasFileIDs = 16,           // vMAttrib bit
  bHasExtFSVol = 16,
  bIsEjectable = 0,           // vMExtendedAttributes bit
  bSupportsHFSPlusAPIs = 1,
  bSupportsFSCatalogSearch = 2,
  bSupportsExtendedFileSecurity = 13,
  bIsCaseSensitive = 8,       // vMExtendedAttributes bit: never reported (HFS+ semantics)
};

// ---- FSSpec calls --------------------------------------------------------------

// name may be a plain name or a partial path with ':'; an empty name names the
// folder dirID itself. fnfErr (-43) when the folder exists but the item does
// not (the FSSpec is still filled in); dirNFErr (-120) when the folder is missing.
[[nodiscard]] OSErr FSMakeFSSpec(FSVolumeRefNum vRefNum, SInt32 dirID, ConstStr255Param fileName,
                                 FSSpec* spec);
[[nodiscard]] OSErr FSpMakeFSRef(const FSSpec* source, FSRef* newRef);
[[nodiscard]] OSErr FSpGetFInfo(const FSSpec* spec, FInfo* fndrInfo);
[[nodiscard]] OSErr FSpSetFInfo(const FSSpec* spec, const FInfo* fndrInfo);
[[nodiscard]] OSErr FSpDelete(const FSSpec* spec);

// ---- parameter-block calls -------------------------------------------------------
// Each uses ioVRefNum, ioDirID (fileParam) and ioNamePtr to name the item.

[[nodiscard]] OSErr PBHCreateSync(HParmBlkPtr pb);        // empty file, Finder info zero
[[nodiscard]] OSErr PBDirCreateSync(HParmBlkPtr pb);      // out: ioDirID = the new folder's ID
[[nodiscard]] OSErr PBHDeleteSync(HParmBlkPtr pb);        // file, link or empty folder
[[nodiscard]] OSErr PBHGetFInfoSync(HParmBlkPtr pb);      // ioFDirIndex <= 0: by name
[[nodiscard]] OSErr PBHSetFInfoSync(HParmBlkPtr pb);      // Finder info and dates
[[nodiscard]] OSErr PBHSetFLockSync(HParmBlkPtr pb);
[[nodiscard]] OSErr PBHRstFLockSync(HParmBlkPtr pb);
[[nodiscard]] OSErr PBHRenameSync(HParmBlkPtr pb);        // new name in ioMisc
[[nodiscard]] OSErr PBExchangeFilesSync(HParmBlkPtr pb);  // fidParam
[[nodiscard]] OSErr PBHOpenDFSync(HParmBlkPtr pb);        // out: ioRefNum
[[nodiscard]] OSErr PBHOpenRFSync(HParmBlkPtr pb);        // out: ioRefNum
[[nodiscard]] OSErr PBHGetVInfoSync(HParmBlkPtr pb);      // volumeParam
// ioBuffer points at a GetVolParmsInfoBuffer of ioReqCount bytes.
[[nodiscard]] OSErr PBHGetVolParmsSync(HParmBlkPtr pb);
[[nodiscard]] OSErr PBHMapIDSync(HParmBlkPtr pb);         // objParam
[[nodiscard]] OSErr PBFlushFileSync(ParmBlkPtr pb);       // ioParam.ioRefNum

// Catalog information by index (ioFDirIndex > 0), by name (0) or of the folder
// ioDirID itself (-1).
[[nodiscard]] OSErr PBGetCatInfoSync(CInfoPBPtr pb);
// Sets Finder info, extended Finder info and dates; type 'slnk' / creator 'rhap'
// on a regular file makes it a symbolic link to its text.
[[nodiscard]] OSErr PBSetCatInfoSync(CInfoPBPtr pb);

// Moves ioNamePtr in ioDirID into the folder ioNewDirID (or ioNewName in it).
struct CMovePBRec {
  TALVANE_PB_HEADER;
  SInt32 filler1;         // unused
  StringPtr ioNewName;    // name of the destination folder inside ioNewDirID, or null
  SInt32 filler2;         // unused
  SInt32 ioNewDirID;      // destination folder
  SInt32 filler3[2];      // unused
  SInt32 ioDirID;         // folder of the item to move
};
using CMovePBPtr = CMovePBRec*;
[[nodiscard]] OSErr PBCatMoveSync(CMovePBPtr pb);

// Plain parameter block of the refnum calls.
struct IOParam {
  TALVANE_PB_HEADER;
  FSIORefNum ioRefNum;  // open file reference
  SInt8 ioVersNum;      // unused
  SInt8 ioPermssn;      // unused
  Ptr ioMisc;           // unused
  Ptr ioBuffer;         // unused
  SInt32 ioReqCount;    // unused
  SInt32 ioActCount;    // unused
  SInt16 ioPosMode;     // unused
  SInt32 ioPosOffset;   // unused
};
union ParamBlockRec {
  IOParam ioParam;  // the refnum calls
};

#undef TALVANE_PB_HEADER

// ---- refnum I/O on files opened with PBHOpenDFSync/PBHOpenRFSync/FSOpenFork ------

[[nodiscard]] OSErr FSRead(FSIORefNum refNum, SInt32* count, void* buffPtr);   // eofErr at the end
[[nodiscard]] OSErr FSWrite(FSIORefNum refNum, SInt32* count, const void* buffPtr);
[[nodiscard]] OSErr SetFPos(FSIORefNum refNum, SInt16 posMode, SInt32 posOff);
[[nodiscard]] OSErr GetFPos(FSIORefNum refNum, SInt32* filePos);
[[nodiscard]] OSErr GetEOF(FSIORefNum refNum, SInt32* logEOF);
[[nodiscard]] OSErr SetEOF(FSIORefNum refNum, SInt32 logEOF);
OSErr FSClose(FSIORefNum refNum);
