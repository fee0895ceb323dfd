/*
 * Builds each FmtError kind with a fixed prefix before the given text, such as "Parse error: "
 * before a parser message.
 */
#include "fmt/fmt_error.hpp"

namespace qvo_fmt {

FmtError FmtError::io(std::string_view os_text) {
  return FmtError(Kind::Io, "I/O error: ", os_text);
}

FmtError FmtError::parse(std::string_view message) {
  return FmtError(Kind::Parse, "Parse error: ", message);
}

FmtError FmtError::unsupported(std::string_view message) {
  return FmtError(Kind::Unsupported, "Unsupported: ", message);
}

}  // namespace qvo_fmt
