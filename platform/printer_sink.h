// The printer of a run, from the settings:
//   VWK_PRINTER        a file path: printed bytes are appended to it;
//                      "|command args": printed bytes are piped into the
//                      command, split on blanks and started without a shell
//                      (standard output and error go to /dev/null); a bare
//                      command name is looked for in the absolute entries of
//                      PATH only (never the current directory); it is
//                      started at the first print and ends when the run ends;
//                      unset or empty: no printer (never ready).
// A printer that does not take the bytes (a full pipe, a FIFO) is waited for
// until it does or a signal asks the program to end (quit_signal.h).
//   VWK_PRINTER_CP437  "1": code page 437 bytes go out unchanged; otherwise
//                      text is converted to UTF-8.
// Control characters (codes 0-31: CR, LF, backspace, form feed 12, condensed
// 15, normal 18, ...) always pass as single bytes.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace vwk {

class PrinterSink {
 public:
  PrinterSink(std::string setting, bool cp437);
  // From VWK_PRINTER and VWK_PRINTER_CP437.
  static PrinterSink FromEnvironment();
  ~PrinterSink();
  PrinterSink(PrinterSink&& other) noexcept;
  PrinterSink& operator=(PrinterSink&&) = delete;
  PrinterSink(const PrinterSink&) = delete;
  PrinterSink& operator=(const PrinterSink&) = delete;

  bool configured() const { return !setting_.empty(); }
  // The file can be opened for appending, or the command is running.
  bool ready();
  // Sends bytes (code page 437); false when the printer is not ready or the
  // write failed.
  bool write(std::string_view bytes);
  // Closes the file or the pipe and waits for the command.
  void close();
  // How the last printer command ended, as a shell shows it (its exit code,
  // or 128 + the signal that ended it); -1 while none has ended, or when
  // it could not be told.
  int commandStatus() const { return status_; }

  // Printer text as UTF-8, control characters kept as single bytes.
  static std::string ToUtf8(std::string_view cp437);

 private:
  bool open();
  std::string setting_;
  bool cp437_;
  int fd_ = -1;
  pid_t child_ = -1;
  int status_ = -1;
};

}  // namespace vwk
