/*
 * These tests check how extension_of and file_stem split a path into an extension and a stem, and
 * how is_utf8 treats path text. A missing extension (nullopt) is told apart from an empty one.
 */
#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "base/utf8.hpp"

namespace {

struct PathCase {
  const char* path;
  const char* format;  // extension_of, "" when none
  const char* stem;    // file_stem
};

// Extensions are exact bytes: callers that fold case do it on top.
const PathCase kPathCases[] = {
    {"model.qvo", "qvo", "model"}, {"dir/model.final.qvo", "qvo", "model.final"},
    {"a.QVO", "QVO", "a"},         {".qvo", "", ".qvo"},
    {"dir/.qvo", "", ".qvo"},      {"..qvo", "qvo", "."},
    {"model.", "", "model"},       {"model", "", "model"},
    {"case/", "", "case"},         {"run.stl/", "stl", "run"},
    {"a/b.c/d", "", "d"},          {"a/./b.obj/.", "obj", "b"},
    {"", "", "unknown"},           {"/", "", "unknown"},
    {".", "", "unknown"},          {"a/..", "", "unknown"},
    {"x.tar.gz", "gz", "x.tar"},   {"m.s\xff", "", "m"},
};

TEST(Paths, ExtensionAndStemOfPath) {
  for (const auto& c : kPathCases) {
    // value_or("") turns a missing extension and an empty one into the same text, so the table
    // cannot tell them apart. The next test checks the difference.
    EXPECT_EQ(qvo_core::paths::extension_of(c.path).value_or(""), c.format) << c.path;
    EXPECT_EQ(qvo_core::paths::file_stem(c.path), c.stem) << c.path;
  }
}

TEST(Paths, EmptyExtensionIsPresentButEmpty) {
  // A trailing dot gives an extension that is present but empty. A name that only starts with a
  // dot has none.
  EXPECT_EQ(qvo_core::paths::extension_of("model."), std::optional<std::string_view>(""));
  EXPECT_EQ(qvo_core::paths::extension_of("model"), std::nullopt);
  EXPECT_EQ(qvo_core::paths::extension_of(".qvo"), std::nullopt);
}

TEST(Paths, Utf8ValidationOfPathTexts) {
  EXPECT_TRUE(qvo_core::utf8::is_utf8("plain"));
  EXPECT_TRUE(qvo_core::utf8::is_utf8("\xC3\xA9\xE2\x80\x94\xF0\x9F\x98\x80"));
  // An embedded NUL is still valid UTF-8.
  EXPECT_TRUE(qvo_core::utf8::is_utf8(std::string_view("a\0b", 3)));
  EXPECT_FALSE(qvo_core::utf8::is_utf8("\xC3"));              // truncated
  EXPECT_FALSE(qvo_core::utf8::is_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(qvo_core::utf8::is_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(qvo_core::utf8::is_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(qvo_core::utf8::is_utf8("\x80"));
}

}  // namespace
