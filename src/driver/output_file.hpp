// Whole-file output that never leaves a partial file behind.
#pragma once

#include <string>
#include <string_view>

namespace qvo {

// Writes `bytes` to a fresh temporary file beside `path` (mode 0666 less the
// umask) and renames it over `path`. Returns 0, or the errno of the first
// failure, in which case `path` is untouched and the temporary file removed.
// A path holding NUL is refused with EINVAL before anything is touched.
int replace_file(const std::string& path, std::string_view bytes);

}  // namespace qvo
