#include "driver/paths.hpp"

#include "base/path_text.hpp"

namespace qvo {

std::string format_of_path(std::string_view path) {
  return std::string(qvo_core::paths::extension_of(path).value_or(std::string_view{}));
}

}  // namespace qvo
