// Path texts as the driver reads them: the format a path implies, as written
// (for messages) and folded to ASCII lower case (for the format table, since
// files from Windows tools are often named MODEL.STL).
#pragma once

#include <string>
#include <string_view>

namespace qvo {

// The format text a path implies: its extension, or "" when it has none.
std::string format_of_path(std::string_view path);

// `format` with its ASCII letters lower-cased.
std::string ascii_lower(std::string_view format);

// Refuses, with the operating system's text as reading it would give, an
// input that exists but is neither a regular file nor a folder: a FIFO, a
// device, a socket, a dangling or looping symbolic link. Such a path is
// never a file of an unknown format. Throws DriverError (kind Io).
void refuse_input_that_is_no_file(const std::string& path);

}  // namespace qvo
