// Operating-system file access shared by storage, the exporters and the
// driver: the platform's error text, and output files that are written to a
// temporary file beside the target and renamed into place, so that a failed
// call leaves no partial file and never damages an existing one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace qvo_core {

// An operating-system failure; the text is the platform's, for example
// "No such file or directory (os error 2)". Components wrap it into their own
// error type.
class OsError : public Error {
 public:
  using Error::Error;
};

// "{description} (os error {n})" for an errno value.
std::string os_error_text(int errnum);

// The fixed texts of file failures that carry no errno.
inline constexpr std::string_view kWriteZeroText = "failed to write whole buffer";
inline constexpr std::string_view kNulInPathText = "file name contained an unexpected NUL byte";

// A path with a NUL byte would be cut short by every system call.
void refuse_nul_in_path(const std::string& path);

// A buffered output file. A regular target is never written in place: the
// bytes go to an unnamed temporary file in the target's folder (a named one
// where the file system has no unnamed files), which commit() syncs and
// renames over the target, so that a failed or killed call leaves no partial
// file and never damages an existing one. A new file gets mode 0666 less the
// umask; a replaced one keeps its mode, and its owner where the caller may
// set it, and is refused where a plain create would be (no write
// permission). A target that is not a regular file (a FIFO, a character
// device) is written in place, as a plain create would, never replaced; a
// symbolic link is followed. Without commit() the temporary file goes.
// A pending interrupt (check_interrupt) stops the write before commit.
// Failures throw OsError.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void write(std::string_view bytes);
  // Room for at least `n` bytes (n at most 64 KiB) at the buffer's end; pair
  // with advance().
  char* reserve(std::size_t n);
  void advance(std::size_t n) { used_ += n; }
  // Bytes placed ahead of the end, for contents that are made out of order:
  // only a regular file can (a FIFO or device target is written in order).
  bool can_place() const { return !in_place_; }
  // Everything written so far sent to the file; the offset of its end.
  uint64_t flushed_end();
  // `bytes` at `offset`, at or past flushed_end(); the end does not move.
  void place(uint64_t offset, std::string_view bytes);
  // The end moved to `offset`, past bytes placed (every byte before it
  // written or placed).
  void move_end_to(uint64_t offset);
  void commit();

 private:
  void open_in_place();
  void open_temporary();
  void keep_metadata_of_target();
  void link_temporary();
  void flush();

  std::string target_;
  std::string temp_;  // the temporary's name; empty while it is unnamed
  int fd_ = -1;
  bool in_place_ = false;
  bool replacing_ = false;
  unsigned target_mode_ = 0;
  unsigned target_uid_ = 0;
  unsigned target_gid_ = 0;
  uint64_t target_device_ = 0;
  uint64_t target_inode_ = 0;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
};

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
  // Throws OsError when the path holds a NUL byte or cannot be opened; reads
  // throw OsError too.
  explicit ReadFile(const std::string& path);
  ~ReadFile();
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  // Fills exactly `n` bytes; false when the file ends first.
  bool read_exact(char* out, std::size_t n);
  // Fills up to `n` bytes, fewer only at the end of the file; the count.
  std::size_t read_up_to(char* out, std::size_t n);
  // Fills exactly `n` bytes from `offset` without moving the position; false
  // when the file ends first (it may have shrunk since it was opened).
  bool read_at(uint64_t offset, char* out, std::size_t n);
  // Up to `n` bytes from `offset`, fewer only at the end of the file; the count.
  std::size_t read_up_to_at(uint64_t offset, char* out, std::size_t n);
  // The file's size as the file system gives it now.
  uint64_t size();
  // Every byte from the current position to the end, after `prefix`. The
  // result's byte at index i lies at an address congruent to i + `lead`
  // modulo 16, so a caller can place one chosen byte on an aligned address.
  Bytes read_rest(std::string_view prefix = {}, std::size_t lead = 0);

 private:
  std::size_t read_some(char* out, std::size_t n);

  int fd_ = -1;
};

// The whole file in one buffer; a directory fails with the text reading it
// gives ("Is a directory (os error 21)").
Bytes read_whole_file(const std::string& path);

// The whole file at once, through OutputFile.
void write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace qvo_core
