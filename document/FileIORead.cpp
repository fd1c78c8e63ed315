// Reading a document from its data file, and its creator.
#include <string>

#include "ByteOrder.h"
#include "DebugLog.h"
#include "DocResources.h"
#include "FileBasics.h"
#include "FileIO.h"
#include "Metadata.h"
#include "SyncDB.h"

OSErr ReadAppFile(DocWinInfo* doc) {
  std::string path;
  OSErr err = GetDocDataFilePath(doc, &path);
  LogUniStrings(&doc->docName, nullptr, nullptr);
  LogMessage(kLogClassProgress, "FileIO:ReadAppFile: Reading setup document '^v1'.");
  if (err == noErr) err = ReadAppFileWErr(doc, path.c_str());
  if (err != noErr) return err;
  CheckDocInPackage(doc);
  LogPackagePath(doc);
  ReadLastSyncTime(doc);
  ReadNextStartTime(doc);
  ReadStartValue(doc);
  return noErr;
}

void SetDocCreator(DocWinInfo* doc) {
  std::string path;
  if (GetDocDataFilePath(doc, &path) != noErr) return;
  UInt8 info[kMetaFinderInfoSize] = {};
  if (MetaGetFinderInfo(path.c_str(), info) != noErr) return;
  PutBE32(info, 4, kDocFileSignature);  // the creator; the type stays as it is
  (void)MetaSetFinderInfo(path.c_str(), info);
}
