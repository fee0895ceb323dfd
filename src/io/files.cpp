#include "io/files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/io.hpp"
#include "io/memory_hint.hpp"

namespace qvo_io::files {

namespace {

constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";

void refuse_nul(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw IoError::io(kNulInPath);
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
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

// A fresh file beside the target; the kernel applies the umask to 0666.
int create_temporary(const std::string& path, std::string& temp_path) {
  const auto slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Keep the temporary name well within the file system's name limit.
  if (base.size() > 64) base.resize(64);
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp_path = folder_of(path) + "/." + base + "." + random_suffix() + ".tmp";
    const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void Bytes::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto grown = std::make_unique_for_overwrite<char[]>(lead_ + capacity);
  memory::prefer_huge_pages(grown.get(), lead_ + capacity);
  if (size_ > 0) std::memcpy(grown.get() + lead_, data_.get() + lead_, size_);
  data_ = std::move(grown);
  capacity_ = capacity;
}

ReadFile::ReadFile(const std::string& path) {
  refuse_nul(path);
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) throw IoError::os(errno);
}

ReadFile::~ReadFile() {
  close_quietly(fd_);
}

std::size_t ReadFile::read_some(char* out, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, out, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw IoError::os(errno);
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
  }
  bytes.resize_within_capacity(size);
  return bytes;
}

// A plain create writes through a symbolic link; so does the rename, onto
// the file the link names, leaving the link itself in place.
std::string rename_target(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : path;
}

void write_atomically(const std::string& given_path, std::string_view bytes) {
  refuse_nul(given_path);
  const std::string path = rename_target(given_path);
  std::string temp_path;
  const int fd = create_temporary(path, temp_path);
  if (fd < 0) throw IoError::os(errno);
  bool ok = write_all(fd, bytes);
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temp_path.c_str(), path.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp_path.c_str());
    throw IoError::os(error);
  }
}

}  // namespace qvo_io::files
