/*
 * Supplies the default values of a setup file, checks a set of values and turns it into the file's
 * text. SplitDataLocation fills the two path parts, Problem then tests the whole set, and Format
 * writes it without tests or escaping, so Problem has to return nothing first. The functions share
 * no state.
 */
#include "tools/vwk-setup/setup_file.h"

namespace vwk::setup {

escrow::SetupValues Defaults() {
  escrow::SetupValues v;
  v.ForeColour = 14;
  v.BackColour = 1;
  v.BorderColour = 1;
  v.PrinterFlag = 0;
  v.MonitorSetting = 0;
  return v;
}

void SplitDataLocation(std::string_view location, std::string& part1, std::string& part2) {
  part1.clear();
  part2.clear();
  if (location.empty()) return;
  std::string_view rest = location;
  // Any character before the colon counts as a drive: "C:books" gives "C:" and "books/". A bare
  // "C:" leaves the second part empty, without a separator.
  if (rest.size() >= 2 && rest[1] == ':') {
    part1 = std::string(rest.substr(0, 2));
    rest.remove_prefix(2);
  }
  part2 = std::string(rest);
  if (!part2.empty() && part2.back() != '/' && part2.back() != '\\') {
    // The separator the location already uses, "/" when it has none.
    part2 +=
        part2.find('\\') != std::string::npos && part2.find('/') == std::string::npos ? '\\' : '/';
  }
}

std::optional<std::string> Problem(const escrow::SetupValues& v) {
  if (v.ForeColour < 0 || v.ForeColour > 31) {
    return "the foreground colour is 0 to 15, or 16 to 31 for blinking";
  }
  if (v.BackColour < 0 || v.BackColour > 7) return "the background colour is 0 to 7";
  if (v.BorderColour < 0 || v.BorderColour > 15) return "the border colour is 0 to 15";
  if (v.MonitorSetting < 0 || v.MonitorSetting > 32767) {
    return "the monitor setting is 0 to 32767";
  }
  for (const std::string* text : {&v.DataPath1, &v.DataPath2}) {
    for (const char c : *text) {
      if (c == '"') return "the data location cannot hold a double quote";
      // The cast lets bytes from 128 up pass; as a signed char they would be negative and count as
      // control characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        return "the data location cannot hold a control character";
      }
    }
  }
  return std::nullopt;
}

std::string Format(const escrow::SetupValues& v) {
  return std::to_string(v.ForeColour) + "," + std::to_string(v.BackColour) + "," +
         std::to_string(v.BorderColour) + "," + std::to_string(v.PrinterFlag != 0 ? 1 : 0) + "," +
         std::to_string(v.MonitorSetting) + "\r\n\"" + v.DataPath1 + "\",\"" + v.DataPath2 +
         "\"\r\n";
}

}  // namespace vwk::setup
