/*
 * Translates errno values into File Manager error codes, several of them sharing one answer.
 */
#include "MacErrors.h"

#include <cerrno>

OSErr MacErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return noErr;
    case EACCES:
    case EPERM:
      return afpAccessDenied;
    case ENOENT:
    // A path that runs through a plain file cannot name an item, so it counts as not found.
    case ENOTDIR:
      return fnfErr;
    case EEXIST:
      return dupFNErr;
    case ENOSPC:
      return dskFulErr;
    case EDQUOT:
      return errFSQuotaExceeded;
    case EROFS:
      return wPrErr;
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return fBsyErr;
    case ENAMETOOLONG:
      return bdNamErr;
    case EINVAL:
      return paramErr;
    case ENOMEM:
      return memFullErr;
    case EMFILE:
    case ENFILE:
      return tmfoErr;
    case EXDEV:
      return diffVolErr;
    case ELOOP:
      return fnfErr;
    case EISDIR:
      return notAFileErr;
    case EBADF:
      return rfNumErr;
    case EFBIG:
      return posErr;
    case ENODEV:
    case ENXIO:
      return nsvErr;
    case EIO:
    // Values not listed become ioErr, so a nonzero errno is never reported as noErr.
    default:
      return ioErr;
  }
}
