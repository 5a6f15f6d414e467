// Failures as error numbers. Every failing file, device, memory or arithmetic
// operation throws DosError carrying one of the numbers below; the programs
// catch it at their resumption points.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace vwk {

namespace err {
inline constexpr int kIllegalFunctionCall = 5;
inline constexpr int kOverflow = 6;
inline constexpr int kOutOfMemory = 7;
inline constexpr int kSubscriptOutOfRange = 9;
inline constexpr int kSharingViolation = 32;
inline constexpr int kFieldOverflow = 50;
inline constexpr int kBadFileNameOrNumber = 52;
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadFileMode = 54;
inline constexpr int kFileAlreadyOpen = 55;
inline constexpr int kDeviceIoError = 57;
inline constexpr int kFileAlreadyExists = 58;
inline constexpr int kDiskFull = 61;
inline constexpr int kInputPastEnd = 62;
inline constexpr int kBadRecordNumber = 63;
inline constexpr int kBadFileName = 64;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kDiskMediaError = 72;
inline constexpr int kPathFileAccessError = 75;
inline constexpr int kPathNotFound = 76;
}  // namespace err

class DosError : public std::runtime_error {
 public:
  explicit DosError(int number, const std::string& detail = {});
  int number() const noexcept { return number_; }
  // What the failure concerns, e.g. "PEOPLE.DAT: no space left on device";
  // empty when nothing more is known.
  const std::string& detail() const noexcept { return detail_; }

 private:
  int number_;
  std::string detail_;
};

// The one place where host errno values become error numbers.
int ErrorFromErrno(int errnoValue);

// Short English text of an error number, as the run time would print it.
const char* ErrorText(int number);

// Throws DosError(ErrorFromErrno(errnoValue)).
[[noreturn]] void ThrowErrno(int errnoValue, const std::string& detail = {});

// "<name>: <host reason>" for an errno value (the reason as the host words
// it, first letter in lower case); just the reason when name is empty.
std::string HostReason(int errnoValue, std::string_view name);

}  // namespace vwk
