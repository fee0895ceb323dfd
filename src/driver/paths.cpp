#include "driver/paths.hpp"

#include <sys/stat.h>

namespace qvo {

namespace {

// Position of the dot that starts the extension of a file name, if any.
std::optional<std::size_t> extension_dot(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return dot;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Length of the UTF-8 sequence that `lead` starts, 0 when it starts none.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool valid_second_byte(unsigned char lead, unsigned char second) {
  if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
  if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
  if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
  if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
  return second >= 0x80 && second <= 0xBF;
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
  if (last && *last == "..") return std::nullopt;
  return last;
}

std::optional<std::string_view> extension_of(std::string_view path) {
  const auto name = final_component(path);
  if (!name) return std::nullopt;
  const auto dot = extension_dot(*name);
  if (!dot) return std::nullopt;
  const std::string_view ext = name->substr(*dot + 1);
  if (!is_valid_utf8(ext)) return std::nullopt;
  return ext;
}

std::string format_of_path(std::string_view path) {
  return std::string(extension_of(path).value_or(std::string_view{}));
}

std::string file_stem(std::string_view path) {
  const auto name = final_component(path);
  if (!name) return "unknown";
  const auto dot = extension_dot(*name);
  return std::string(dot ? name->substr(0, *dot) : *name);
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t len = sequence_length(lead);
    if (len == 0 || len > text.size() - i) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      const bool ok = k == 1 ? valid_second_byte(lead, next) : (next >= 0x80 && next <= 0xBF);
      if (!ok) return false;
    }
    i += len;
  }
  return true;
}

bool is_openfoam_case(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  if (!is_directory(path)) return false;
  const std::string sep = path.back() == '/' ? "" : "/";
  return is_directory(path + sep + "constant/polyMesh");
}

}  // namespace qvo
