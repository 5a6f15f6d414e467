// Writes the escrow demo: SETUP.DAT, and in its data directory a checkbook
// (ACCOUNT.CHK, 80-byte records, each carrying the balance after it) and the
// balance file ACCOUNT.bal, from the text ledger ACCOUNT.txt.
//   make_checkbook LEDGER OUTDIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "services/dates.h"

namespace {

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Low byte first, keeping only the low 16 bits: 1000 (0x03E8) is stored as E8 03.
void PutI16(std::uint8_t* p, int v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
}

// Shifting the bit pattern out byte by byte fixes the order as low byte first, whatever the host's
// own byte order.
void PutDouble(std::uint8_t* p, double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// A fixed-width field without a terminator: short text is padded with spaces and long text is cut
// at the width.
void PutText(std::uint8_t* p, const std::string& s, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    p[i] = static_cast<std::uint8_t>(i < s.size() ? s[i] : ' ');
}

// The balance as the checkbook writes it: no leading zero, no trailing zeros.
std::string BalanceText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  // The loop above stops at the point, so zeros before it survive: "100.00" becomes "100." and
  // then "100". 0.5 goes from "0.50" to "0.5" to ".5", while zero ends as "0" because its point is
  // already gone.
  if (s.back() == '.') s.pop_back();
  if (s.starts_with("0.")) s.erase(0, 1);
  if (s.starts_with("-0.")) s.erase(1, 1);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_checkbook LEDGER OUTDIR\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }
  std::vector<std::uint8_t> file;
  double balance = 0;
  std::string line;
  int lineNo = 0;
  int count = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    // getline yields no part after a final '|', so a line with a blank last item needs at least a
    // space there to count as seven.
    for (std::string part; std::getline(ss, part, '|');) f.push_back(Trim(part));
    if (f.size() != 7) {
      std::cerr << argv[1] << ":" << lineNo << ": expected 7 items\n";
      return 1;
    }
    const int day = vwk::DATE2DAY(f[0]);
    if (day == vwk::kInvalidDay) {
      std::cerr << argv[1] << ":" << lineNo << ": bad date\n";
      return 1;
    }
    const double amount = std::stod(f[4]);
    // Rounding to whole cents after each entry keeps binary fractions from building up over a long
    // ledger.
    balance = std::round((balance + amount) * 100) / 100;
    // The fields below fill the record without gaps: 2 + 2 + 2 + 8 + 32 + 22 + 2 + 2 + 8 = 80
    // bytes. Byte 0 stays zero.
    std::uint8_t rec[80] = {};
    rec[1] = static_cast<std::uint8_t>(f[6] == "*" ? 251 : ' ');
    PutI16(rec + 2, std::stoi(f[1]));
    PutI16(rec + 4, day);
    // The amount is stored without its sign; the direction shows only in how the balance moves
    // from the record before.
    PutDouble(rec + 6, std::fabs(amount));
    PutText(rec + 14, f[2], 32);
    PutText(rec + 46, f[3], 22);
    PutI16(rec + 68, std::stoi(f[5]));
    PutI16(rec + 70, std::stoi(f[5]));
    PutDouble(rec + 72, balance);
    file.insert(file.end(), rec, rec + 80);
    ++count;
  }
  // Output starts only after the whole ledger was read, so a line rejected above leaves existing
  // files untouched.
  const std::filesystem::path out(argv[2]);
  std::filesystem::create_directories(out / "DATA");
  {
    std::ofstream chk(out / "DATA" / "ACCOUNT.CHK", std::ios::binary | std::ios::trunc);
    chk.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    std::ofstream bal(out / "DATA" / "ACCOUNT.bal", std::ios::binary | std::ios::trunc);
    bal << BalanceText(balance) << "," << count << ",\"Household checking\"\r\n";
    // White on blue, printer attached, data in the DATA subdirectory.
    std::ofstream setup(out / "SETUP.DAT", std::ios::binary | std::ios::trunc);
    setup << "15,1,1,1,3\r\n\"DATA\\\",\"\"\r\n";
    if (!chk || !bal || !setup) {
      std::cerr << argv[2] << ": cannot write the demo files\n";
      return 1;
    }
  }
  std::cout << "wrote " << count << " checkbook records, balance " << BalanceText(balance) << "\n";
  return 0;
}
