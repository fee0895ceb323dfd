/*
 * Splits a path on "/" by plain string-view arithmetic. extension_of and file_stem both start from
 * final_component and share extension_dot, so a name's extension and its stem are cut at the same
 * dot.
 */
#include "base/path_text.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace qvo_core::paths {

namespace {

// Position of the dot that starts the extension of a file name, if any.
std::optional<std::size_t> extension_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A leading dot marks no extension, so ".profile" has none; "a.tar.gz" splits at its last dot
  // and gives "gz".
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}

}  // namespace

std::optional<std::string_view> final_component(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t pos = 0;
  while (pos < path.size()) {
    const std::size_t end = std::min(path.find('/', pos), path.size());
    const std::string_view part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") last = part;
    pos = end + 1;
  }
  // Only a trailing ".." is turned away; "a/../b" still gives "b".
  if (last && *last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> extension_of(std::string_view path) {
  const auto name = final_component(path);
  if (!name) return std::nullopt;
  const auto dot = extension_dot(*name);
  if (!dot) return std::nullopt;
  const std::string_view ext = name->substr(*dot + 1);
  if (!utf8::is_utf8(ext)) return std::nullopt;
  return ext;
}

std::string file_stem(std::string_view path, std::string_view fallback) {
  const auto name = final_component(path);
  if (!name) return std::string(fallback);
  // Unlike extension_of, this makes no UTF-8 check, so an extension that is not valid UTF-8 is
  // still cut off.
  const auto dot = extension_dot(*name);
  return std::string(dot ? name->substr(0, *dot) : *name);
}

}  // namespace qvo_core::paths
