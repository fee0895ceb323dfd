/*
 * Writes output through a hidden, uniquely named temporary file in the target's directory,
 * buffering up to 1 MiB in memory. Callers write or reserve, then commit, which flushes, closes
 * and renames the temporary over the target. If commit is never reached, the destructor closes and
 * removes the temporary, so the target is left unchanged.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "fmt/text.hpp"

namespace qvo_fmt {

namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

[[noreturn]] void throw_errno(int err) {
  throw OsError(os_error_text(err));
}

// Combines pid, a process-wide counter and clock bits mixed with the attempt, so names rarely
// collide across processes or retries: "out/a.obj" becomes "out/.a.obj.tmp-<pid>-<n>-<bits>".
std::string temp_name_for(const std::string& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // Keeps the temporary name within NAME_MAX whatever the target's length.
  if (base.size() > 96) base.resize(96);
  auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  return dir + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
         "-" + std::to_string((tick ^ attempt) & 0xFFFFFF);
}

// Retries on EINTR and resumes after partial writes. A zero return throws, because looping on it
// might never end.
void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno);
    }
    if (n == 0) throw OsError(std::string(kWriteZeroText));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : target_(path) {
  if (path.find('\0') != std::string::npos) throw OsError(std::string(kNulInPathText));
  // Only EEXIST retries, with a fresh name, and only up to attempt 100. Any other error throws at
  // once.
  for (unsigned attempt = 0;; ++attempt) {
    temp_ = temp_name_for(path, attempt);
    // 0666 so that the process's umask gives the mode a plain create would.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) break;
    if (errno != EEXIST || attempt >= 100) throw_errno(errno);
  }
  buf_.reset(new char[kBufferSize]);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

void OutputFile::flush() {
  write_all(fd_, buf_.get(), used_);
  used_ = 0;
}

void OutputFile::write(std::string_view bytes) {
  if (used_ + bytes.size() > kBufferSize) {
    flush();
    // The buffer is already empty here, so writing the oversized chunk directly keeps byte order.
    if (bytes.size() > kBufferSize) {
      write_all(fd_, bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(buf_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

char* OutputFile::reserve(std::size_t n) {
  if (used_ + n > kBufferSize) flush();
  return buf_.get() + used_;
}

void OutputFile::commit() {
  flush();
  int fd = fd_;
  // Cleared before close so the destructor neither closes nor unlinks again; failures unlink here
  // instead.
  fd_ = -1;
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    throw_errno(err);
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    int err = errno;
    ::unlink(temp_.c_str());
    throw_errno(err);
  }
}

}  // namespace qvo_fmt
