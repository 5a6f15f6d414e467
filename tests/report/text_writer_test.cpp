// The text writer copies plain ASCII lines as they are and writes every
// other line through the code page: a character outside 0x20-0x7E at any
// place of a line, alone or with others, takes the line the second way.
#include <gtest/gtest.h>

#include <string>

#include "VWK-DB/view/forms_io.h"
#include "Vrpt/writers.h"

namespace vwk::test {
namespace {

std::string Written(const std::string& line) {
  std::string out;
  auto sink = report::MakeTextWriter([&](std::string_view b) { out += b; });
  sink->Line(line);
  return out;
}

TEST(TextWriter, EveryCharacterOutsidePrintableAsciiIsConverted) {
  const unsigned char odd[] = {0x00, 0x09, 0x1F, 0x7F, 0x80, 0xB3, 0xC4, 0xFF};
  for (std::size_t length : {1u, 7u, 8u, 9u, 16u, 23u})
    for (std::size_t at = 0; at < length; ++at)
      for (const unsigned char c : odd) {
        std::string line(length, 'a');
        line[at] = static_cast<char>(c);
        const std::string converted = forms::CodesToUtf8(line) + "\n";
        SCOPED_TRACE(std::to_string(length) + " characters, " + std::to_string(c) + " at " +
                     std::to_string(at));
        EXPECT_EQ(Written(line), converted);
        if (c >= 0x80) {
          EXPECT_NE(converted, line + "\n");  // the code page changed it
        }
      }
  // The printable edges stay as they are.
  const std::string edges = " ~ ~~~~~~~~~~~~~~ !}  ";
  EXPECT_EQ(Written(edges), edges + "\n");
}

}  // namespace
}  // namespace vwk::test
