#include "base/os_files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/interrupt.hpp"
#include "base/memory_hint.hpp"

namespace qvo_core {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
constexpr int kNameAttempts = 16;

[[noreturn]] void throw_errno(int err) {
  throw OsError(os_error_text(err));
}

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string random_suffix() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
    static uint64_t counter = 0;
    bits = (uint64_t(::getpid()) << 32) ^ uint64_t(::time(nullptr)) ^ ++counter;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int k = 0; k < 16; ++k) out.push_back(kHex[(bits >> (4 * k)) & 0xF]);
  return out;
}

// A plain create writes through a symbolic link, dangling or not; so does
// the rename, onto the file the link names, leaving the link itself in place.
std::string rename_target(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= link.size()) return current;
    link.resize(static_cast<std::size_t>(n));
    const auto slash = current.rfind('/');
    current = (link.front() == '/' || slash == std::string::npos)
                  ? link
                  : current.substr(0, slash + 1) + link;
  }
  throw OsError(os_error_text(ELOOP));
}

// A path ending in "/" or "/." names a folder, never a file. The kernel
// refuses to create such a path (EISDIR, or ENOTDIR/ENOENT for a component on
// the way), so asking it directly gives a plain create's error without making
// a temporary inside that folder first.
void refuse_folder_path(const std::string& path) {
  if (!path.ends_with('/') && !path.ends_with("/.")) return;
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw_errno(errno);
  ::close(fd);
}

// A named file that did not exist before, beside the target; O_EXCL makes a
// name collision a retry, never a write into someone else's file.
std::string temporary_name(const std::string& target) {
  const auto slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // Keep the temporary name well within the file system's name limit.
  if (base.size() > 64) base.resize(64);
  return folder_of(target) + "/." + base + "." + random_suffix() + ".tmp";
}

int create_named_temporary(const std::string& target, std::string& temp_path) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temp_path = temporary_name(target);
    const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// An unnamed file in the target's folder: nothing is left behind if the
// process dies before commit. -1 with errno where the file system has none.
int create_unnamed_temporary(const std::string& target) {
  return ::open(folder_of(target).c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
}

bool unnamed_files_unsupported(int err) {
  return err == EOPNOTSUPP || err == EISDIR || err == EINVAL;
}

// Makes what was written reach the disk: the data before the rename, the
// folder entry after it, so a power loss never leaves a short file where a
// good one stood.
void sync_or_throw(int fd) {
  if (::fsync(fd) != 0 && errno != EINVAL) throw_errno(errno);
}

void sync_folder(const std::string& path) {
  const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: some file systems cannot sync folders
  ::close(fd);
}

// The file a rename is about to replace, held open so that the rename does
// not free its blocks and cached pages: for a large file that takes as long
// as writing the new one. -1 when it is not the regular file seen before.
int hold_replaced_file(const std::string& target, dev_t device, ino_t inode) {
  const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != device || st.st_ino != inode) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The last close of a replaced file frees it; a helper thread does that
// while the caller goes on.
void release_replaced_file(int fd) {
  if (fd < 0) return;
  try {
    std::thread([fd] { ::close(fd); }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
  }
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno != EINTR) throw_errno(errno);
      check_interrupt();
      continue;
    }
    if (n == 0) throw OsError(std::string(kWriteZeroText));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string os_error_text(int errnum) {
  return std::system_category().message(errnum) + " (os error " + std::to_string(errnum) + ")";
}

void refuse_nul_in_path(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw OsError(std::string(kNulInPathText));
}

OutputFile::OutputFile(const std::string& path) {
  refuse_nul_in_path(path);
  refuse_folder_path(path);
  target_ = rename_target(path);
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    open_in_place();
  } else {
    replacing_ = ::stat(target_.c_str(), &st) == 0;
    if (replacing_) {
      // A plain create of a file it may not write fails; so does this.
      if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) throw_errno(errno);
      target_mode_ = st.st_mode & 07777;
      target_device_ = st.st_dev;
      target_inode_ = st.st_ino;
      target_uid_ = st.st_uid;
      target_gid_ = st.st_gid;
    }
    open_temporary();
  }
  buf_.reset(new char[kBufferSize]);
}

// FIFOs and devices are written as a plain create would write them: opening
// a FIFO waits for its reader, which an interrupt may end.
void OutputFile::open_in_place() {
  for (;;) {
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    if (errno != EINTR) throw_errno(errno);
    check_interrupt();
  }
  in_place_ = true;
}

void OutputFile::open_temporary() {
  fd_ = create_unnamed_temporary(target_);
  if (fd_ < 0 && unnamed_files_unsupported(errno)) fd_ = create_named_temporary(target_, temp_);
  if (fd_ < 0) throw_errno(errno);
  if (replacing_) keep_metadata_of_target();
}

// The owner first: changing it clears set-user-ID and set-group-ID bits,
// which the mode then restores. Failures leave the caller's own, as a plain
// create by this caller would.
void OutputFile::keep_metadata_of_target() {
  if (::fchown(fd_, target_uid_, target_gid_) != 0) {
    // Not permitted: the file stays the caller's, with the group kept if it may.
    (void)::fchown(fd_, static_cast<uid_t>(-1), target_gid_);
  }
  (void)::fchmod(fd_, target_mode_);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    if (!in_place_ && !temp_.empty()) ::unlink(temp_.c_str());
  }
}

void OutputFile::flush() {
  check_interrupt();
  write_all(fd_, buf_.get(), used_);
  used_ = 0;
}

void OutputFile::write(std::string_view bytes) {
  if (used_ + bytes.size() > kBufferSize) {
    flush();
    if (bytes.size() > kBufferSize) {
      write_all(fd_, bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

uint64_t OutputFile::flushed_end() {
  flush();
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  if (end < 0) throw_errno(errno);
  return static_cast<uint64_t>(end);
}

void OutputFile::place(uint64_t offset, std::string_view bytes) {
  check_interrupt();
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno != EINTR) throw_errno(errno);
      check_interrupt();
      continue;
    }
    if (n == 0) throw OsError(std::string(kWriteZeroText));
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
}

void OutputFile::move_end_to(uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) throw_errno(errno);
}

char* OutputFile::reserve(std::size_t n) {
  if (used_ + n > kBufferSize) flush();
  return buf_.get() + used_;
}

// An unnamed temporary gets a name only now, for the rename; /proc gives
// the path of its descriptor.
void OutputFile::link_temporary() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string named = temporary_name(target_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = std::move(named);
      return;
    }
    if (errno != EEXIST) throw_errno(errno);
  }
  throw_errno(EEXIST);
}

void OutputFile::commit() {
  flush();
  // The last moment a stop leaves everything as it was.
  check_interrupt();
  if (in_place_) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw_errno(errno);
    return;
  }
  sync_or_throw(fd_);
  if (temp_.empty()) link_temporary();
  const int fd = fd_;
  fd_ = -1;
  const int close_err = ::close(fd) != 0 ? errno : 0;
  const int replaced = replacing_ ? hold_replaced_file(target_, target_device_, target_inode_) : -1;
  if (close_err != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = close_err != 0 ? close_err : errno;
    ::unlink(temp_.c_str());
    if (replaced >= 0) ::close(replaced);
    throw_errno(err);
  }
  release_replaced_file(replaced);
  sync_folder(target_);
}

void Bytes::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto grown = std::make_unique_for_overwrite<char[]>(lead_ + capacity);
  memory::prefer_huge_pages(grown.get(), lead_ + capacity);
  if (size_ > 0) std::memcpy(grown.get() + lead_, data_.get() + lead_, size_);
  data_ = std::move(grown);
  capacity_ = capacity;
}

namespace {

// What a non-regular input is, in the style of the OS texts.
std::string not_regular_text(mode_t mode) {
  if (S_ISFIFO(mode)) return "Is a FIFO, not a regular file";
  if (S_ISCHR(mode)) return "Is a character device, not a regular file";
  if (S_ISBLK(mode)) return "Is a block device, not a regular file";
  if (S_ISSOCK(mode)) return "Is a socket, not a regular file";
  return "Is not a regular file";
}

}  // namespace

ReadFile::ReadFile(const std::string& path) {
  refuse_nul_in_path(path);
  // Non-blocking, so that opening a FIFO with no writer returns at once; the
  // flag does nothing to a regular file's reads.
  for (;;) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ >= 0 || errno != EINTR) break;
    check_interrupt();
  }
  if (fd_ < 0) throw_errno(errno);
  struct stat st {};
  const int err = ::fstat(fd_, &st) != 0 ? errno : 0;
  if (err != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    fd_ = -1;
    if (err != 0) throw_errno(err);
    // Devices and pipes never end (/dev/zero) or block; folders keep the
    // error that reading them gives.
    if (S_ISDIR(st.st_mode)) throw_errno(EISDIR);
    throw OsError(not_regular_text(st.st_mode));
  }
}

ReadFile::~ReadFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t ReadFile::read_some(char* out, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, out, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw_errno(errno);
    check_interrupt();
  }
}

bool ReadFile::read_exact(char* out, std::size_t n) {
  return read_up_to(out, n) == n;
}

std::size_t ReadFile::read_up_to(char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const std::size_t got = read_some(out + done, n - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::size_t ReadFile::read_up_to_at(uint64_t offset, char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno != EINTR) throw_errno(errno);
      check_interrupt();
      continue;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool ReadFile::read_at(uint64_t offset, char* out, std::size_t n) {
  return read_up_to_at(offset, out, n) == n;
}

uint64_t ReadFile::size() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw_errno(errno);
  return static_cast<uint64_t>(st.st_size);
}

Bytes ReadFile::read_rest(std::string_view prefix, std::size_t lead) {
  Bytes bytes(lead % 16);
  struct stat st {};
  std::size_t hint = 0;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    hint = static_cast<std::size_t>(st.st_size);
  }
  // One spare byte lets the final read see the end without growing.
  bytes.reserve(prefix.size() + hint + 1);
  if (!prefix.empty()) std::memcpy(bytes.data(), prefix.data(), prefix.size());
  std::size_t size = prefix.size();
  for (;;) {
    if (size == bytes.capacity()) {
      bytes.resize_within_capacity(size);
      bytes.reserve(bytes.capacity() * 2 + 4096);
    }
    const std::size_t got = read_some(bytes.data() + size, bytes.capacity() - size);
    if (got == 0) break;
    size += got;
    check_interrupt();
  }
  bytes.resize_within_capacity(size);
  return bytes;
}

Bytes read_whole_file(const std::string& path) {
  ReadFile file(path);
  return file.read_rest();
}

void write_file_atomically(const std::string& path, std::string_view bytes) {
  OutputFile out(path);
  // Large contents go straight to the file rather than through the buffer.
  out.write(bytes);
  out.commit();
}

}  // namespace qvo_core
