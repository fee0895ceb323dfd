/*
 * Tests OutputFile and write_file_atomically. Data is written to a temporary file beside the
 * target and renamed onto it only on commit. Destroying the object without committing, or a failed
 * commit, leaves the target as it was and removes the temporary. Errors are thrown as OsError
 * carrying the OS message text. Paths are followed through symbolic links, and odd targets fail as
 * a plain create of them would.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/os_files.hpp"
#include "support/temp_dir.hpp"

using qvo_core::OsError;
using qvo_core::OutputFile;

using qvo_test::TempDir;

// The 3 MiB write is larger than the buffer, so data must flush mid-stream and still land whole
// after commit.
TEST(OutputFile, RenamedIntoPlaceWithUmaskMode) {
  TempDir dir;
  std::string target = dir.file("out.txt");
  {
    OutputFile out(target);
    out.write("hello ");
    std::string big(3 << 20, 'x');  // larger than the buffer
    out.write(big);
    out.commit();
  }
  EXPECT_EQ(dir.read("out.txt").size(), 6u + (3u << 20));
  // A single entry means the temporary file was renamed, not left beside the target.
  EXPECT_EQ(dir.entry_count(), 1u);
  // umask can only be read by setting it; the next line restores the old value.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mode is 0666 less the umask, as a plain create gives.
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST(OutputFile, UncommittedOrFailedLeavesTargetUntouched) {
  TempDir dir;
  std::string target = dir.write("keep.txt", "good");
  {
    OutputFile out(target);
    out.write("partial");
  }
  EXPECT_EQ(dir.read("keep.txt"), "good");
  EXPECT_EQ(dir.entry_count(), 1u);

  // Renaming onto a non-empty directory fails: the temporary file goes away.
  std::filesystem::create_directories(dir.path() / "sub" / "inner");
  // "sub" is a directory holding "inner", so the rename at commit fails. The two entries left are
  // keep.txt and sub: the temporary is gone.
  OutputFile out(dir.file("sub"));
  out.write("x");
  EXPECT_THROW(out.commit(), OsError);
  EXPECT_EQ(dir.entry_count(), 2u);

  // The constructor already fails when the directory does not exist, before any write.
  EXPECT_THROW(OutputFile(dir.file("no/such/dir/file")), OsError);
}

TEST(OutputFile, WritesThroughASymbolicLinkAndKeepsTheLink) {
  TempDir dir;
  const std::string real = dir.write("real.txt", "old");
  std::filesystem::create_symlink(real, dir.file("link.txt"));
  // The link's target gets the new content and the link itself stays a link, with no extra entry
  // left behind.
  qvo_core::write_file_atomically(dir.file("link.txt"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.txt")));
  EXPECT_EQ(dir.read("real.txt"), "new");
  EXPECT_EQ(dir.entry_count(), 2u);
}

TEST(OutputFile, RefusesNulInPathAndGivesTheOsText) {
  TempDir dir;
  try {
    // The embedded NUL is refused with its own message, before any system call.
    qvo_core::write_file_atomically(std::string("a\0b", 3), "x");
    FAIL();
  } catch (const OsError& e) {
    EXPECT_EQ(e.text(), "file name contained an unexpected NUL byte");
  }
  try {
    qvo_core::write_file_atomically(dir.file("missing/out.txt"), "x");
    FAIL();
  } catch (const OsError& e) {
    // OS errors read as the system's text followed by "(os error N)".
    EXPECT_EQ(e.text(), "No such file or directory (os error 2)");
  }
}

TEST(OutputFile, BehavesAsAPlainCreateWouldForOddTargets) {
  TempDir dir;
  // Folder paths fail as a plain create of them does, making nothing.
  dir.write("file", "keep");
  const std::pair<std::string, std::string> folder_paths[] = {
      {dir.file("missing/"), "Is a directory (os error 21)"},
      {dir.file("") + "/.", "Is a directory (os error 21)"},
      {dir.file("missing/."), "No such file or directory (os error 2)"},
      {dir.file("file/x/"), "Not a directory (os error 20)"},
  };
  // Each folder-like path must fail with the same error a plain create reports, and leave the
  // directory holding only "file".
  for (const auto& [name, text] : folder_paths) {
    try {
      qvo_core::write_file_atomically(name, "x");
      FAIL() << name;
    } catch (const OsError& e) {
      EXPECT_EQ(e.text(), text) << name;
    }
  }
  EXPECT_EQ(dir.entry_count(), 1u);
  // A dangling link gets the file it names created; the link stays.
  std::filesystem::create_symlink("made.txt", dir.file("dangling"));
  // The dangling link's target "made.txt" is created through the link.
  qvo_core::write_file_atomically(dir.file("dangling"), "made");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dangling")));
  EXPECT_EQ(dir.read("made.txt"), "made");
}
