/*
 * Implements the path helpers with plain string joining and stat(2), which follows symbolic links,
 * so a link to a directory counts as a directory.
 */
#include "openfoam/paths.hpp"

#include <sys/stat.h>

#include "openfoam/case.hpp"
#include "openfoam/openfoam.hpp"

namespace qvo_openfoam {

std::string join_path(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // An empty `dir` gives `name` alone; "a/" and "b" give "a/b".
  if (!out.empty() && out.back() != '/') out += '/';
  out.append(name);
  return out;
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_case(const std::string& path) {
  // NUL is rejected first, since c_str would cut the path at it before stat.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  return is_directory(path) && is_directory(join_path(path, kMeshDir));
}

}  // namespace qvo_openfoam
