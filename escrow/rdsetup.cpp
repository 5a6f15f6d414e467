#include "escrow/rdsetup.h"

#include <vector>

#include "escrow/escrow_state.h"
#include "escrow/input_items.h"
#include "escrow/support.h"
#include "platform/error.h"
#include "services/devices.h"
#include "services/files.h"
#include "services/screen.h"

namespace vwk::escrow {

namespace {

constexpr char kSetupName[] = "SETUP.DAT";
constexpr std::int64_t kMaxSetupBytes = 1 << 20;
constexpr int kMaxInstallRuns = 3;

// Host path of the setup program in the current directory, or "".
std::string FindInstall(Pc& pc) {
  for (const char* name : {"INSTALL.EXE", "INSTALL"}) {
    std::vector<DirEntry> found;
    try {
      found = pc.files.find(name);
    } catch (const DosError&) {
      continue;
    }
    if (found.empty()) continue;
    std::string path = found.front().hostPath;
    // A path with a separator is started as it is, never looked up in PATH.
    if (path.find('/') == std::string::npos) path = "./" + path;
    return path;
  }
  return {};
}

}  // namespace

SetupValues ParseSetup(std::string_view content) {
  const std::vector<InputItem> items = ReadInputItems(content, 7);
  if (items.size() < 7) throw DosError(err::kInputPastEnd);
  SetupValues v;
  v.ForeColour = ItemInteger(items[0]);
  v.BackColour = ItemInteger(items[1]);
  v.BorderColour = ItemInteger(items[2]);
  v.PrinterFlag = ItemInteger(items[3]);
  v.MonitorSetting = ItemInteger(items[4]);
  v.DataPath1 = items[5].text;
  v.DataPath2 = items[6].text;
  return v;
}

void RDSETUP(Pc& pc, int& foreColour, int& backColour, int& borderColour, int& printerFlag,
             int& monitorSetting, std::string& dataPath1, std::string& dataPath2) {
  // The setup program is run again while it leaves no setup file, a few
  // times at most, so that one which ends at once cannot keep us busy.
  for (int runs = 0; !FEXISTS(pc, kSetupName); ++runs) {
    const std::string install = runs < kMaxInstallRuns ? FindInstall(pc) : std::string();
    if (!install.empty() && pc.device.runProgram(install, {}) != -1) continue;
    static constexpr const char* kLines[] = {
        "Neither SETUP.DAT nor INSTALL.EXE are in the current directory.",
        "SETUP.DAT contains your desired colors, data location, printer & monitor.",
        "INSTALL.EXE allows you to create or modify SETUP.DAT"};
    CLS(pc);
    BEEP(pc);
    CNTRLINE(pc, kLines[0], 10);
    CNTRLINE(pc, kLines[1], 12);
    CNTRLINE(pc, kLines[2], 14);
    // No key is awaited; the lines are repeated after the screen is restored.
    throw ProgramEnd(1, std::string(kLines[0]) + '\n' + kLines[1] + '\n' + kLines[2]);
  }
  const SetupValues v = ParseSetup(ReadFileStart(pc, kSetupName, kMaxSetupBytes));
  foreColour = v.ForeColour;
  backColour = v.BackColour;
  borderColour = v.BorderColour;
  printerFlag = v.PrinterFlag;
  monitorSetting = v.MonitorSetting;
  dataPath1 = v.DataPath1;
  dataPath2 = v.DataPath2;
}

}  // namespace vwk::escrow
