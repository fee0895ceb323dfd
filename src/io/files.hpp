// Whole-file reads and atomic whole-file writes through POSIX calls, so that
// failures carry the operating system's error number.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qvo_io::files {

// A heap buffer that is not zero-filled before the file's bytes land in it.
// The bytes may start a few bytes into the allocation (see read_rest).
class Bytes {
 public:
  explicit Bytes(std::size_t lead = 0) : lead_(lead) {}

  std::string_view view() const { return {data_.get() + lead_, size_}; }
  char* data() { return data_.get() + lead_; }
  std::size_t size() const { return size_; }

  void reserve(std::size_t capacity);
  void resize_within_capacity(std::size_t size) { size_ = size; }
  std::size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t lead_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class ReadFile {
 public:
  // Throws IoError (kind Io) when the path holds a NUL byte or cannot be opened.
  explicit ReadFile(const std::string& path);
  ~ReadFile();
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  // Fills exactly `n` bytes; false when the file ends first.
  bool read_exact(char* out, std::size_t n);
  // Fills up to `n` bytes, fewer only at the end of the file; the count.
  std::size_t read_up_to(char* out, std::size_t n);
  // Every byte from the current position to the end, after `prefix`. The
  // result's byte at index i lies at an address congruent to i + `lead`
  // modulo 16, so a caller can place one chosen byte on an aligned address.
  Bytes read_rest(std::string_view prefix = {}, std::size_t lead = 0);

 private:
  std::size_t read_some(char* out, std::size_t n);

  int fd_ = -1;
};

// Writes `bytes` as the whole file at `path` through a temporary file in the
// same folder (mode 0666 less the umask) renamed into place: a failure leaves
// no partial file and an existing file untouched. Throws IoError (kind Io).
void write_atomically(const std::string& path, std::string_view bytes);

}  // namespace qvo_io::files
