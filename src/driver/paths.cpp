#include "driver/paths.hpp"

#include <sys/stat.h>

#include "base/path_text.hpp"

namespace qvo {

namespace {

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string format_of_path(std::string_view path) {
  return std::string(qvo_core::paths::extension_of(path).value_or(std::string_view{}));
}

bool is_openfoam_case(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  if (!is_directory(path)) return false;
  const std::string sep = path.back() == '/' ? "" : "/";
  return is_directory(path + sep + "constant/polyMesh");
}

}  // namespace qvo
