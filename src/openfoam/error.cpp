/*
 * The three factories of OpenfoamError, each pairing a kind with the prefix shown before the
 * caller's text.
 */
#include "openfoam/error.hpp"

namespace qvo_openfoam {

OpenfoamError OpenfoamError::io(std::string_view os_text) {
  return OpenfoamError(Kind::Io, "I/O error: ", os_text);
}

OpenfoamError OpenfoamError::parse(std::string_view message) {
  return OpenfoamError(Kind::Parse, "Parse error: ", message);
}

OpenfoamError OpenfoamError::unsupported(std::string_view message) {
  return OpenfoamError(Kind::Unsupported, "Unsupported: ", message);
}

}  // namespace qvo_openfoam
