// The OpenFOAM component's error: one line, "I/O error: ", "Parse error: "
// or "Unsupported: " before its text.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace qvo_openfoam {

enum class OpenfoamErrorKind { Io, Parse, Unsupported };

class OpenfoamError : public qvo_core::KindError<OpenfoamErrorKind> {
 public:
  // `io` takes the operating system's (or the text check's) own error text.
  static OpenfoamError io(std::string_view os_text);
  static OpenfoamError parse(std::string_view message);
  static OpenfoamError unsupported(std::string_view message);

 private:
  using KindError::KindError;
};

}  // namespace qvo_openfoam
