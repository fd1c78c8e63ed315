// Reading a document from its data file, and its creator.
#include <string>

#include "AppHooks.h"
#include "ByteOrder.h"
#include "DebugLog.h"
#include "DocResources.h"
#include "FileBasics.h"
#include "FileBasicsErrors.h"
#include "FileIO.h"
#include "HFSUniUtils.h"
#include "LogRH.h"
#include "Metadata.h"
#include "SyncDB.h"

namespace {

// The document's name as a parameter text of the alerts.
void NameParamText(const DocWinInfo* doc, int index) {
  Str255 name, empty;
  UniStrToPString(&doc->docName, name);
  // A Pascal string keeps its length in byte 0, so this alone makes it empty.
  empty[0] = 0;
  if (index == 0) GetAppHooks().paramText(name, empty, empty, empty);
  else GetAppHooks().paramText(empty, name, empty, empty);
}

}  // namespace

OSErr ReadAppFile(DocWinInfo* doc) {
  std::string path;
  OSErr err = GetDocDataFilePath(doc, &path);
  NameParamText(doc, 1);
  LogUniStrings(&doc->docName, nullptr, nullptr);
  LogMessage(kLogClassProgress, "FileIO:ReadAppFile: Reading setup document '^v1'.");
  // A failed path lookup skips the read and goes through the same error reporting below.
  if (err == noErr) err = ReadAppFileWErr(doc, path.c_str());
  if (err == kNotADocumentErr) {
    NameParamText(doc, 0);
    (void)GetAppHooks().errorDlog(kDocAlertStrings, 3);
  } else if (err != noErr) {
    (void)ReportFileError(err);
  }
  if (err != noErr) return err;
  // Must come before the calls below: LogPackagePath prints nothing while inPackage is 0, and
  // ReadLastSyncTime picks its source by that flag.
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
  // A failed read ends here, since writing the zeroed buffer back would wipe the stored type and
  // flags. After a good read only bytes 4 to 7 change.
  if (MetaGetFinderInfo(path.c_str(), info) != noErr) return;
  PutBE32(info, 4, kDocFileSignature);  // the creator; the type stays as it is
  (void)MetaSetFinderInfo(path.c_str(), info);
}
