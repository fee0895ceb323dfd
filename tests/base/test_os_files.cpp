/*
 * These tests cover OutputFile, write_file_atomically and read_whole_file. A new or replaced
 * regular file is written to a temporary beside the target and only appears at the target's name
 * on commit. FIFOs and devices are written in place, and links are written through and kept. The
 * tests check the resulting modes, link layout and error texts, and that a missing commit, a
 * killed writer or an interrupt leaves the old target alone. `TempDir::entry_count` after each
 * step shows that no temporary is left. The interrupt tests share a file-scope poll counter that
 * InterruptHookScope installs and later removes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/interrupt.hpp"
#include "base/os_files.hpp"
#include "support/common.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

using qvo_core::OsError;
using qvo_core::OutputFile;

using qvo_test::TempDir;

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
  // The six bytes of "hello " plus 3 << 20 = 3,145,728 bytes of 'x' give 3,145,734 bytes, so the
  // part written past the buffer reached the file too.
  EXPECT_EQ(dir.read("out.txt").size(), 6u + (3u << 20));
  EXPECT_EQ(dir.entry_count(), 1u);
  // umask can only be read by setting it, so it is set to 0 and the next line restores the old
  // mask. For example, with mask 022 a new file is expected to have mode 0666 & ~022 = 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

TEST(OutputFile, UncommittedOrFailedLeavesTargetUntouched) {
  TempDir dir;
  std::string target = dir.write("keep.txt", "good");
  {
    // There is no commit, so the destructor must drop what was written and leave "good" in place.
    OutputFile out(target);
    out.write("partial");
  }
  EXPECT_EQ(dir.read("keep.txt"), "good");
  EXPECT_EQ(dir.entry_count(), 1u);

  // A folder is never replaced: refused before any temporary exists.
  std::filesystem::create_directories(dir.path() / "sub" / "inner");
  EXPECT_THROW(OutputFile(dir.file("sub")), OsError);
  // The two entries are keep.txt and sub, so the refused folder target left no temporary behind.
  EXPECT_EQ(dir.entry_count(), 2u);

  EXPECT_THROW(OutputFile(dir.file("no/such/dir/file")), OsError);
}

TEST(OutputFile, WritesThroughASymbolicLinkAndKeepsTheLink) {
  TempDir dir;
  const std::string real = dir.write("real.txt", "old");
  std::filesystem::create_symlink(real, dir.file("link.txt"));
  // The write goes through the link to real.txt, and the link itself must stay a link.
  qvo_core::write_file_atomically(dir.file("link.txt"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.txt")));
  EXPECT_EQ(dir.read("real.txt"), "new");
  EXPECT_EQ(dir.entry_count(), 2u);
}

TEST(OutputFile, RefusesNulInPathAndGivesTheOsText) {
  TempDir dir;
  try {
    // The length-3 constructor keeps the NUL at index 1, which a C path string would cut off
    // silently.
    qvo_core::write_file_atomically(std::string("a\0b", 3), "x");
    FAIL();
  } catch (const OsError& e) {
    EXPECT_EQ(e.text(), "file name contained an unexpected NUL byte");
  }
  try {
    qvo_core::write_file_atomically(dir.file("missing/out.txt"), "x");
    FAIL();
  } catch (const OsError& e) {
    // OS failures are expected as the system's error text followed by "(os error N)".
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
  for (const auto& [name, text] : folder_paths) {
    try {
      qvo_core::write_file_atomically(name, "x");
      FAIL() << name;
    } catch (const OsError& e) {
      EXPECT_EQ(e.text(), text) << name;
    }
  }
  // Only "file" is left, so none of the four failed names created anything.
  EXPECT_EQ(dir.entry_count(), 1u);
  // A dangling link gets the file it names created; the link stays.
  std::filesystem::create_symlink("made.txt", dir.file("dangling"));
  qvo_core::write_file_atomically(dir.file("dangling"), "made");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("dangling")));
  EXPECT_EQ(dir.read("made.txt"), "made");
}

namespace {

// lstat reports the node itself, so a FIFO, a device or a link shows its own type and not what it
// points to.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

std::string read_error(const std::string& path) {
  return qvo_test::failure_of([&] { qvo_core::read_whole_file(path); });
}

}  // namespace

TEST(OutputFile, ReplacedFileKeepsItsModeAndNewFileTakesTheUmask) {
  TempDir dir;
  const mode_t kept[] = {0600, 0444, 0640, 0755};
  for (const mode_t mode : kept) {
    const std::string target = dir.write("t" + std::to_string(mode), "old");
    ::chmod(target.c_str(), mode);
    // Root is not held back by write permission, so only for other users does a 0444 target fail.
    // For root it is replaced and must keep 0444.
    if (mode == 0444 && ::geteuid() != 0) {
      // A plain create of a file one may not write fails, and so does this.
      EXPECT_THROW(qvo_core::write_file_atomically(target, "new"), OsError);
      continue;
    }
    qvo_core::write_file_atomically(target, "new");
    // The 07777 mask also compares the setuid, setgid and sticky bits, and std::oct prints a
    // failing mode in octal.
    EXPECT_EQ(mode_of(target) & 07777, mode) << std::oct << mode;
  }
  EXPECT_EQ(dir.entry_count(), std::size(kept));
}

TEST(OutputFile, ReplacingMakesANewFileAndLeavesOtherHardLinksAsTheyWere) {
  TempDir dir;
  const std::string target = dir.write("a.txt", "old");
  std::filesystem::create_hard_link(target, dir.file("b.txt"));
  // a.txt now names a new file. b.txt still names the old one and so still reads "old".
  qvo_core::write_file_atomically(target, "new");
  EXPECT_EQ(dir.read("a.txt"), "new");
  EXPECT_EQ(dir.read("b.txt"), "old");
}

namespace {

// Whether any descriptor of this process still refers to the file `seen`.
bool descriptor_refers_to(const struct stat& seen) {
  // Each entry in /proc/self/fd is a link to an open descriptor. stat follows it to the open file,
  // which is then matched by device and inode.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0 && st.st_dev == seen.st_dev &&
        st.st_ino == seen.st_ino) {
      return true;
    }
  }
  return false;
}

}  // namespace

// The replaced file is let go of after the rename (its release happens off
// the caller's path), never kept open.
TEST(OutputFile, ReplacedFileIsReleased) {
  TempDir dir;
  const std::string target = dir.write("a.bin", std::string(1 << 20, 'x'));
  struct stat old {};
  // The old file's device and inode are recorded before the replacement so that descriptors still
  // open on it can be found afterwards.
  ASSERT_EQ(::stat(target.c_str(), &old), 0);
  qvo_core::write_file_atomically(target, "new");
  EXPECT_EQ(dir.read("a.bin"), "new");
  // The check polls for up to ten seconds instead of checking once.
  EXPECT_TRUE(
      qvo_test::eventually([&] { return !descriptor_refers_to(old); }, std::chrono::seconds(10)));
}

TEST(OutputFile, FifoTargetIsWrittenInPlaceAndStaysAFifo) {
  TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // The child opens the FIFO for reading. This is needed because a plain open of a FIFO for
  // writing blocks until a reader exists. The child exits 0 only if it reads exactly the text
  // written.
  const pid_t reader = ::fork();
  if (reader == 0) {
    std::ifstream in(fifo, std::ios::binary);
    std::string got(std::istreambuf_iterator<char>(in), {});
    ::_exit(got == "through the pipe" ? 0 : 1);
  }
  qvo_core::write_file_atomically(fifo, "through the pipe");
  int status = 0;
  ASSERT_EQ(::waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The FIFO must still be a FIFO, so it was not replaced by a regular file.
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
  EXPECT_EQ(dir.entry_count(), 1u);
}

TEST(OutputFile, DeviceTargetIsWrittenInPlaceNeverReplaced) {
  // mknod of a character device needs root, so other users skip this test.
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  TempDir dir;
  const std::string null_device = dir.file("null");
  ASSERT_EQ(::mknod(null_device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
  // The 5 << 20 bytes go straight into the device. The later checks show that the node keeps its
  // type and that no temporary is left.
  qvo_core::write_file_atomically(null_device, std::string(5 << 20, 'x'));
  EXPECT_TRUE(S_ISCHR(mode_of(null_device)));
  EXPECT_EQ(dir.entry_count(), 1u);
  // read_whole_file refuses the device by its type.
  EXPECT_EQ(read_error(null_device), "Is a character device, not a regular file");
}

TEST(OutputFile, KilledWriterLeavesOnlyTheOldTarget) {
  TempDir dir;
  const std::string target = dir.write("big.bin", "old");
  // The pipe lets the parent wait until the child has written enough to be partway through.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t writer = ::fork();
  if (writer == 0) {
    OutputFile out(target);
    const std::string chunk(1 << 20, 'x');
    // The loop never ends and never commits, so only the SIGKILL stops the child. Its destructor
    // never runs.
    for (int i = 0;; ++i) {
      out.write(chunk);
      // After nine chunks (i from 0 to 8), 9 MiB have been written. The `(void)!` discards the
      // write result without a warning.
      if (i == 8) (void)!::write(ready[1], "r", 1);
    }
  }
  char byte = 0;
  // This blocks until the child reports that it is ready, so the kill lands while the temporary
  // exists.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(dir.read("big.bin"), "old");
  EXPECT_EQ(dir.entry_count(), 1u);
}

TEST(ReadFile, RefusesWhatIsNotARegularFileBeforeReading) {
  TempDir dir;
  const std::string fifo = dir.file("pipe.stl");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dir.file("zero.stl"));
  const std::pair<std::string, std::string> cases[] = {
      {fifo, "Is a FIFO, not a regular file"},  // never blocks: no writer needed
      {"/dev/zero", "Is a character device, not a regular file"},
      {dir.file("zero.stl"), "Is a character device, not a regular file"},
      {dir.path().string(), "Is a directory (os error 21)"},
      {dir.file("missing"), "No such file or directory (os error 2)"},
  };
  for (const auto& [path, text] : cases) EXPECT_EQ(read_error(path), text) << path;
}

namespace {

// stop_after_some_polls takes no arguments, so its count lives in this file-scope variable, which
// each InterruptHookScope resets.
int polls_before_stop = 0;
bool stop_after_some_polls() {
  // The hook returns false for the first `polls` calls and true after that. With polls = 1, the
  // first call takes the count to 0 and returns false, and the second takes it to -1 and returns
  // true.
  return --polls_before_stop < 0;
}

// The hook is set for one scope and cleared to nullptr when the scope ends, so later tests run
// without it.
struct InterruptHookScope {
  explicit InterruptHookScope(int polls) {
    polls_before_stop = polls;
    qvo_core::set_interrupt_hook(stop_after_some_polls);
  }
  ~InterruptHookScope() { qvo_core::set_interrupt_hook(nullptr); }
};

}  // namespace

TEST(OutputFile, InterruptStopsBeforeCommitAndLeavesTheTarget) {
  TempDir dir;
  const std::string target = dir.write("out.bin", "old");
  // The flush before a large write, the final flush, and the check before the rename.
  for (const int polls : {0, 1, 2}) {
    // A fresh scope on each pass resets the count, so each value stops the write at a later check.
    InterruptHookScope hook(polls);
    EXPECT_THROW(
        {
          OutputFile out(target);
          out.write(std::string(3 << 20, 'x'));
          out.commit();
        },
        qvo_core::Interrupted)
        << polls;
    // Interrupted reached the caller before the rename, so the target still holds "old" and no
    // temporary remains.
    EXPECT_EQ(dir.read("out.bin"), "old");
    EXPECT_EQ(dir.entry_count(), 1u);
  }
}
