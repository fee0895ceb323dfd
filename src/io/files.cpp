/*
 * Opens files read-only through POSIX calls and retries any call that a signal interrupts (EINTR),
 * turning every other failure into an IoError that carries the system's error number. ReadFile
 * owns one descriptor from construction to destruction. read_exact and read_up_to loop over
 * read_some until their count is met or the file ends. read_rest grows a Bytes buffer, sized first
 * from fstat, until read returns zero. Bytes keeps its data a fixed lead_ bytes after the
 * allocation's start across every growth, and write_atomically passes the core writer's errors on
 * as IoError.
 */
#include "io/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/os_files.hpp"
#include "io/io.hpp"
#include "io/memory_hint.hpp"

namespace qvo_io::files {

namespace {

void refuse_nul(const std::string& path) {
  // A NUL would cut the path short at c_str(), so a different file could be opened than the one
  // named; such paths are refused before open is called.
  if (path.find('\0') != std::string::npos) throw IoError::io(qvo_core::kNulInPathText);
}

void close_quietly(int fd) {
  // A negative descriptor was never opened and is skipped; close's result is discarded.
  if (fd >= 0) ::close(fd);
}

}  // namespace

void Bytes::reserve(std::size_t capacity) {
  // Never shrinks: a request at or below the current capacity keeps the buffer and its contents as
  // they are.
  if (capacity <= capacity_) return;
  // The lead_ bytes are allocated in front of the data so that data() is the start plus lead_; the
  // bytes are left uninitialised because reads overwrite them.
  auto grown = std::make_unique_for_overwrite<char[]>(lead_ + capacity);
  memory::prefer_huge_pages(grown.get(), lead_ + capacity);
  // Only the size_ bytes in use are copied, to the same offset from the new allocation's start.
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
    // Zero means end of file; a short positive count is returned as it is, and the callers loop
    // for the rest.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throw IoError::os(errno);
  }
}

bool ReadFile::read_exact(char* out, std::size_t n) {
  // On false, the bytes that were read are still in out and are consumed from the file.
  return read_up_to(out, n) == n;
}

std::size_t ReadFile::read_up_to(char* out, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const std::size_t got = read_some(out + done, n - done);
    // A zero read is the end of the file, so the count may fall short of n; read errors propagate
    // from read_some as IoError.
    if (got == 0) break;
    done += got;
  }
  return done;
}

Bytes ReadFile::read_rest(std::string_view prefix, std::size_t lead) {
  // Only lead modulo 16 affects placement, so a lead of 18 places bytes as a lead of 2 does.
  Bytes bytes(lead % 16);
  struct stat st {};
  std::size_t hint = 0;
  // The size is only a hint: a pipe, another non-regular file or a failed fstat starts from zero
  // and grows, and a file whose size changes is still read to its end.
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    hint = static_cast<std::size_t>(st.st_size);
  }
  // One spare byte lets the final read see the end without growing.
  bytes.reserve(prefix.size() + hint + 1);
  if (!prefix.empty()) std::memcpy(bytes.data(), prefix.data(), prefix.size());
  std::size_t size = prefix.size();
  for (;;) {
    // Record the size first so that reserve copies those bytes, then grow to at least double: a
    // pipe read with an empty prefix starts at capacity 1 and grows to 1*2+4096 = 4098.
    if (size == bytes.capacity()) {
      bytes.resize_within_capacity(size);
      bytes.reserve(bytes.capacity() * 2 + 4096);
    }
    // Each read asks for all remaining capacity; with an exact stat size the bytes fill all but
    // the spare byte, and the next read returns zero without a reallocation.
    const std::size_t got = read_some(bytes.data() + size, bytes.capacity() - size);
    if (got == 0) break;
    size += got;
  }
  bytes.resize_within_capacity(size);
  return bytes;
}

void write_atomically(const std::string& path, std::string_view bytes) {
  try {
    // OS errors from the core writer become IoError of kind Io with the same text, so callers
    // catch one error type.
    qvo_core::write_file_atomically(path, bytes);
  } catch (const qvo_core::OsError& e) {
    throw IoError::io(e.text());
  }
}

}  // namespace qvo_io::files
