// The mesh formats' error: an operating-system failure (or text that is not
// UTF-8), a malformed file, or content the format cannot hold.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace qvo_fmt {

enum class FmtErrorKind { Io, Parse, Unsupported };

class FmtError : public qvo_core::KindError<FmtErrorKind> {
 public:
  // `io` takes the operating system's (or the text reader's) own error text.
  static FmtError io(std::string_view os_text);
  static FmtError parse(std::string_view message);
  static FmtError unsupported(std::string_view message);

 private:
  using KindError::KindError;
};

}  // namespace qvo_fmt
