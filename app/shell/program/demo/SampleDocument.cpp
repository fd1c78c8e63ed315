// Sample documents, made as the document window would make them.
#include "SampleDocument.h"

#include <sys/stat.h>

#include "DateTimeUtils.h"
#include "DocDefaults.h"
#include "FileBasics.h"
#include "FileIO.h"
#include "Files.h"
#include "FolderPath.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"
#include "TextUtils.h"
#include "ToolboxFiles.h"
#include "VolumeID.h"

namespace {

void ShortPName(const HFSUniStr255& name, Str255 out) {
  Str255 p;
  UniStrToPString(&name, p);
  if (p[0] > 31) p[0] = 31;
  BlockMoveData(p, out, p[0] + 1);
}

}  // namespace

OSErr SetDocumentFolder(DocWinInfo* doc, int side, const std::string& hostPath) {
  FSRef ref;
  FSCatalogInfo info{};
  HFSUniStr255 folderName{}, volumeName{};
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(hostPath.c_str()), &ref, nullptr);
  if (err == noErr) err = FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, &folderName, nullptr, nullptr);
  if (err == noErr) err = FSGetVolumeInfo(info.volume, 0, nullptr, kFSVolInfoNone, nullptr, &volumeName, nullptr);
  Handle path = nullptr;
  if (err == noErr) err = MakeFolderPathFSRef(&path, &ref);
  if (err != noErr) return err;
  const bool a = side == 1;
  DisposeHandle(a ? doc->folderPathA : doc->folderPathB);
  (a ? doc->folderPathA : doc->folderPathB) = path;
  (a ? doc->folderUniNameA : doc->folderUniNameB) = folderName;
  (a ? doc->volumeUniNameA : doc->volumeUniNameB) = volumeName;
  ShortPName(folderName, a ? doc->folderNameA : doc->folderNameB);
  ShortPName(volumeName, a ? doc->volumeNameA : doc->volumeNameB);
  (a ? doc->vRefNumA : doc->vRefNumB) = info.volume;
  doc->sameVolumeFlag = doc->vRefNumA == doc->vRefNumB && doc->vRefNumA < 0 && doc->vRefNumB < 0;
  (a ? doc->volumeIDA : doc->volumeIDB) = MakeUniqueVolumeID(info.volume);
  (a ? doc->volCreateDateA : doc->volCreateDateB) = GetVolumeCreationDate(info.volume);
  return noErr;
}

std::string MakeSampleDocument(const std::string& folderPath, const std::string& name, UInt16 syncKind,
                               const std::string& folderA, const std::string& folderB, bool startWhenOpened) {
  DocWinInfo* doc = NewDocWinInfoRecord();
  if (doc == nullptr) return "";
  UInt32 now = 0;
  GetDateTime(&now);
  const UInt8 placeholder[] = "\x06" "(none)";
  std::string package;
  if (InitNewDocWinInfo(doc, syncKind, 0, now, {placeholder, placeholder}) == noErr &&
      SetDocumentFolder(doc, 1, folderA) == noErr && SetDocumentFolder(doc, 2, folderB) == noErr) {
    doc->startWhenOpened = startWhenOpened ? 1 : 0;
    doc->previewBeforeCopy = 0;
    package = folderPath + "/" + name + ".talvane";
    const std::string data = package + "/data";
    if (mkdir(package.c_str(), 0755) != 0 || mkdir(data.c_str(), 0755) != 0 ||
        WriteAppFileWErr(doc, (data + "/" + name).c_str()) != noErr)
      package.clear();
  }
  DisposeDocHandles(doc);
  DisposeDocWinInfoRecord(doc);
  return package;
}
