// Operating-system file access shared by storage, the exporters and the
// driver: the platform's error text, and output files that are written to a
// temporary file beside the target and renamed into place, so that a failed
// call leaves no partial file and never damages an existing one.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.hpp"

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

// A buffered output file. Bytes go to a fresh temporary file in the target's
// folder (mode 0666 less the umask, as a plain create gives); commit() renames
// it over the target. Without commit() the destructor removes it. A target
// that is a symbolic link is replaced through the link, as a plain create
// would write through it. Failures throw OsError.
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
  void commit();

 private:
  void flush();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
};

// The whole file at once, through OutputFile.
void write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace qvo_core
