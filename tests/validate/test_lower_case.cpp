// Lower-casing against Python's own str.lower(): every code point alone, and
// capital sigma after and before every code point (which settles the cased
// and case-ignorable classes of the final-sigma rule), plus a list of
// longer final-sigma contexts. Python writes each input with its expected
// result; both are compared here.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <string>

#include "validate/lower_case.hpp"

namespace {

// Each case as two length-prefixed (4 bytes, little-endian) UTF-8 texts.
const char* const kScript = R"PY(
import struct, sys
out = sys.stdout.buffer
def case(s):
    for t in (s, s.lower()):
        b = t.encode()
        out.write(struct.pack('<I', len(b)) + b)
S = '\u03a3'
for cp in range(0x110000):
    if 0xD800 <= cp < 0xE000:
        continue
    c = chr(cp)
    case(c)
    case(c + S)
    case('A' + c + S)
    case('A' + S + c)
for s in [S, S + S, S * 3, 'A' + S, S + 'A', 'A' + S + 'A', 'a' + S + '.', '\u03a3\u0391\u03a3',
          'A\u0301' + S, 'A' + S + '\u0301', 'A' + S + '\u0301B', 'A' + S + "'b", "A'" + S,
          'A' + "'''" + S + "'''", '1' + S, '.' + S + '.', 'A ' + S, 'A' + S + ' B',
          '\u0345' + S, 'A\u0345' + S, '\u02b0' + S, 'A' + S + '\u02b0', 'A' + S + '\u00ad',
          'A\u00ad\u00ad' + S + '\u00ad\u00ad', '\u1fbc' + S, '\u0130' + S, 'A' + S + '\u0130',
          'ΑΣ ΣΑ ΣΣ Σ', 'ὈΔΥΣΣΕΎΣ', 'A\U0001e944' + S, '\U00010400' + S, S + '\U00010400',
          'STRİCT', 'MECH', 'ǅ' + S, '\u2160' + S, '\u24b6' + S]:
    case(s)
)PY";

std::string read_text(FILE* in, bool& ok) {
  unsigned char len[4];
  if (std::fread(len, 1, 4, in) != 4) return ok = false, std::string();
  const uint32_t n = len[0] | len[1] << 8 | len[2] << 16 | uint32_t{len[3]} << 24;
  std::string s(n, '\0');
  ok = std::fread(s.data(), 1, n, in) == n;
  return s;
}

TEST(LowerCase, AgreesWithPythonStrLower) {
  // The script goes through a file: shell quoting of a long -c is fragile.
  char script_path[] = "/tmp/qvo-lower-XXXXXX";
  const int fd = mkstemp(script_path);
  ASSERT_GE(fd, 0);
  FILE* script = fdopen(fd, "w");
  std::fputs(kScript, script);
  std::fclose(script);
  FILE* in = popen(("python3 " + std::string(script_path)).c_str(), "r");
  ASSERT_NE(in, nullptr);
  std::size_t cases = 0, failures = 0;
  for (bool ok = true;;) {
    const std::string input = read_text(in, ok);
    if (!ok) break;
    const std::string expected = read_text(in, ok);
    ASSERT_TRUE(ok);
    ++cases;
    const std::string ours = qvo_validate::unicode_lower(input);
    if (ours != expected && ++failures <= 20) {
      ADD_FAILURE() << "input '" << input << "': ours '" << ours << "', Python '" << expected
                    << "'";
    }
  }
  EXPECT_EQ(pclose(in), 0);
  std::remove(script_path);
  EXPECT_EQ(failures, 0u);
  EXPECT_GT(cases, 4u * 0x10F7FF);
}

TEST(LowerCase, BytesThatAreNotUtf8PassUnchanged) {
  EXPECT_EQ(qvo_validate::unicode_lower("A\xff"
                                        "B\xce"),
            "a\xff"
            "b\xce");
  // An invalid byte is not cased, so the sigma after it is not final.
  EXPECT_EQ(qvo_validate::unicode_lower("A\xff\u03a3"), "a\xff\u03c3");
  EXPECT_EQ(qvo_validate::unicode_lower(std::string("M\0C", 3)), std::string("m\0c", 3));
}

}  // namespace
