/*
 * Carries failures as numbered DOS errors: a host errno is mapped to a number, the number to its
 * message, and DosError joins that message with a detail such as a file name. ThrowErrno runs the
 * whole chain in one call. HostReason stands apart and gives the host's own wording instead of the
 * DOS text.
 */
#include "platform/error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace vwk {

// The detail follows the message after a colon, as in "File not found: FORM.DAT"; without one the
// message stands alone. Number and detail are also kept separately, so callers need not take the
// text apart.
DosError::DosError(int number, const std::string& detail)
    : std::runtime_error(detail.empty() ? std::string(ErrorText(number))
                                        : std::string(ErrorText(number)) + ": " + detail),
      number_(number),
      detail_(detail) {}

// Several host errors share one DOS number, so the mapping cannot be reversed; code that needs the
// exact cause must keep the errno.
int ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
      return err::kFileNotFound;
    case ENOTDIR:
    case ELOOP:
      return err::kPathNotFound;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return err::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return err::kPermissionDenied;
    case EMFILE:
    case ENFILE:
      return err::kTooManyFiles;
    case EIO:
      return err::kDeviceIoError;
    case ENAMETOOLONG:
    case EINVAL:
      return err::kBadFileName;
    case ENODEV:
    case ENXIO:
    case ENOMEDIUM:
      return err::kDiskNotReady;
    case EISDIR:
    case EEXIST:
    case EBUSY:
    case EXDEV:
    case ENOTEMPTY:
      return err::kPathFileAccessError;
    case EBADF:
      return err::kBadFileNameOrNumber;
    case ENOMEM:
      return err::kOutOfMemory;
    // An errno not listed reads as a device error, the same as EIO, so every value yields a
    // DosError number.
    default:
      return err::kDeviceIoError;
  }
}

// The result is a string literal, never null, which lets the DosError constructor build a string
// from it for an unknown number too. Callers must not free it.
const char* ErrorText(int number) {
  switch (number) {
    case 5:
      return "Illegal function call";
    case 6:
      return "Overflow";
    case 7:
      return "Out of memory";
    case 9:
      return "Subscript out of range";
    case 32:
      return "Sharing violation";
    case 50:
      return "FIELD overflow";
    case 52:
      return "Bad file name or number";
    case 53:
      return "File not found";
    case 54:
      return "Bad file mode";
    case 55:
      return "File already open";
    case 57:
      return "Device I/O error";
    case 58:
      return "File already exists";
    case 61:
      return "Disk full";
    case 62:
      return "Input past end of file";
    case 63:
      return "Bad record number";
    case 64:
      return "Bad file name";
    case 67:
      return "Too many files";
    case 70:
      return "Permission denied";
    case 71:
      return "Disk not ready";
    case 72:
      return "Disk-media error";
    case 75:
      return "Path/File access error";
    case 76:
      return "Path not found";
    default:
      return "Unprintable error";
  }
}

std::string HostReason(int errnoValue, std::string_view name) {
  std::string reason = std::strerror(errnoValue);
  if (!reason.empty()) {
    // The first letter is lowered because the reason usually follows a name and a colon. The cast
    // is needed since tolower is undefined for negative char values.
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  if (name.empty()) return reason;
  return std::string(name) + ": " + reason;
}

// This never returns. The errno comes in as an argument, so the caller should read it before
// another library call can overwrite it.
void ThrowErrno(int errnoValue, const std::string& detail) {
  throw DosError(ErrorFromErrno(errnoValue), detail);
}

}  // namespace vwk
