// The stop alert of a document that cannot be saved: logged here, shown by
// the application.
#include "AppHooks.h"
#include "DebugLog.h"
#include "FileIO.h"

void CantSaveDocumentAlert(const char* key, const HFSUniStr255* docName) {
  LogUniStrings(docName, nullptr, nullptr);
  LogCStrings(nullptr, key, nullptr);
  LogMessage(kLogClassError, "FileIO:CantSaveDocumentAlert: '^v1' not saved (^v2).");
  GetAppHooks().cantSaveDocumentAlert(key, docName);
}
