// What the mesh formats share: whole-file reads with their error texts.
#include <gtest/gtest.h>

#include <string>

#include "base/input.hpp"
#include "fmt/common.hpp"
#include "support/common.hpp"
#include "support/temp_dir.hpp"

using namespace qvo_fmt;
using qvo_core::read_whole_file;

namespace {

TEST(ReadWholeFile, BytesAndPlatformErrorTexts) {
  qvo_test::TempDir dir;
  std::string bytes("a\0b\xFF", 4);
  // Bytes come back unchanged, including the NUL and 0xFF, and an empty file yields size 0.
  auto f = read_whole_file(dir.write("x.bin", bytes));
  EXPECT_EQ(f.view(), bytes);
  EXPECT_EQ(read_whole_file(dir.write("empty", "")).size(), 0u);

  auto error_of = [](const std::string& path) {
    // failure_of also checks that the thrown FmtError is of kind Io and returns its text.
    // FmtError::io is passed as the error to raise on a failed read.
    return qvo_test::failure_of<FmtError>([&] { qvo_core::read_input_bytes(path, FmtError::io); },
                                          FmtError::Kind::Io);
  };
  EXPECT_EQ(error_of(dir.file("missing.stl")), "I/O error: No such file or directory (os error 2)");
  // A directory fails with the system's error 21 rather than reading as an empty file.
  EXPECT_EQ(error_of(dir.path().string()), "I/O error: Is a directory (os error 21)");
  EXPECT_EQ(error_of(std::string("a\0b", 3)),
            "I/O error: file name contained an unexpected NUL byte");
}

}  // namespace
