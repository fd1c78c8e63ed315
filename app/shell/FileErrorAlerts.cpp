// The file-error dialog of the document commands.
#include "FileErrorAlerts.h"

#include "DateTimeUtils.h"
#include "FileBasicsErrors.h"
#include "Utility.h"

SInt16 ShowFileErrorDialog(SInt16 dialogID, UInt32 autoAnswerTicks) {
  gModalDefaultDeadline = TickCount() + autoAnswerTicks;
  SInt16 item = ModalDlog(dialogID);
  gModalDefaultDeadline = 0;
  return item;
}
