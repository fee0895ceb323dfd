#include "driver/paths.hpp"

#include <sys/stat.h>

#include "base/os_files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "driver/driver.hpp"

namespace qvo {

std::string format_of_path(std::string_view path) {
  return std::string(qvo_core::paths::extension_of(path).value_or(std::string_view{}));
}

std::string ascii_lower(std::string_view format) {
  std::string out(format);
  for (char& c : out) c = qvo_core::text::ascii_lower(c);
  return out;
}

void refuse_input_that_is_no_file(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;  // nothing there: the format decides
  if (::stat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return;
  // Opening it gives the text every importer gives such an input; it opens
  // without blocking and reads nothing.
  try {
    qvo_core::ReadFile probe(path);
  } catch (const qvo_core::OsError& e) {
    throw DriverError::io(e.text());
  }
}

}  // namespace qvo
