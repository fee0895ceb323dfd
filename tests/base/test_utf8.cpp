/*
 * These tests check first_fault, fault_text, to_lossy and is_utf8. first_fault finds the first bad
 * sequence, and fault_text words it in one of two ways. An invalid sequence is given with its
 * length and starting index. A sequence cut off at the end of the input is called incomplete from
 * its start.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"

TEST(Utf8, FaultPositionsAndLengths) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
      {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"xy\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 2"},
      {"\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index 0"},
      {"12345678\xE2\x82", "incomplete utf-8 byte sequence from index 8"},
      {"\xF0\x9F", "incomplete utf-8 byte sequence from index 0"},
  };
  for (const auto& c : cases) {
    const auto fault = qvo_core::utf8::first_fault(c.bytes);
    ASSERT_TRUE(fault) << c.text;
    EXPECT_EQ(qvo_core::utf8::fault_text(*fault), c.text);
  }
  // On valid input first_fault returns an empty result.
  EXPECT_FALSE(qvo_core::utf8::first_fault("plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 text"));
  // to_lossy puts one replacement where each faulty sequence is. The first pair of bytes gives two
  // replacements, matching the one-byte faults above, and the cut tail gives one.
  EXPECT_EQ(qvo_core::utf8::to_lossy("a\xE0\x80"
                                     "b\xF0\x9F"),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(Utf8, StrictValidation) {
  EXPECT_TRUE(qvo_core::utf8::is_utf8(""));
  EXPECT_TRUE(qvo_core::utf8::is_utf8("plain ascii text that is longer than eight bytes"));
  EXPECT_TRUE(qvo_core::utf8::is_utf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"));
  for (const char* bad :
       {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF0\x80\x80\xAF",
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xC3", "abcdefgh\xE2\x82", "\xFF"}) {
    EXPECT_FALSE(qvo_core::utf8::is_utf8(bad)) << bad;
  }
}

// ASCII runs are skipped many bytes at a time: a fault (or the last
// non-ASCII letter) at every offset of those steps is still found where it
// is, and the bytes after it are not looked at.
TEST(Utf8, FaultsAtEveryOffsetOfTheWideSteps) {
  struct Fault {
    std::string bytes;
    const char* text;  // with {} for the index
  };
  const Fault faults[] = {
      {"\xFF", "invalid utf-8 sequence of 1 bytes from index {}"},
      {"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index {}"},
      {"\xC3\xA9\xF0\x9F\x98x", "invalid utf-8 sequence of 3 bytes from index {}"},
  };
  // Runs of 0 to 79 ASCII bytes place the fault at every offset of the wide steps.
  for (std::size_t offset = 0; offset < 80; ++offset) {
    const std::string run(offset, 'a');
    for (const auto& f : faults) {
      // A second bad byte comes 40 bytes after the fault. If the scan reported a later fault, the
      // expected index would be wrong.
      const std::string bytes = run + f.bytes + std::string(40, 'b') + "\xFF";
      const auto fault = qvo_core::utf8::first_fault(bytes);
      ASSERT_TRUE(fault) << offset;
      // For the third fault the expected index is 2 past the run, because the code adds 2 for its
      // two leading bytes, which form a valid character.
      const std::size_t at = offset + (f.bytes.starts_with("\xC3\xA9") ? 2 : 0);
      std::string want = f.text;
      want.replace(want.find("{}"), 2, std::to_string(at));
      EXPECT_EQ(qvo_core::utf8::fault_text(*fault), want) << offset;
    }
    // A sequence cut off at the end is reported as incomplete at its own start, not as invalid.
    const auto cut = qvo_core::utf8::first_fault(run + "\xF0\x9F");
    ASSERT_TRUE(cut) << offset;
    EXPECT_EQ(qvo_core::utf8::fault_text(*cut),
              "incomplete utf-8 byte sequence from index " + std::to_string(offset));
    // Valid characters between runs of every length must not be taken for faults.
    EXPECT_TRUE(qvo_core::utf8::is_utf8(run + "\xC3\xA9" + run + "\xE2\x82\xAC" + run));
  }
}
