// The Nastran importer's error: one kind per way an import can fail.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace qvo_nastran {

enum class NastranErrorKind { Io, Parse, Unsupported };

class NastranError : public qvo_core::KindError<NastranErrorKind> {
 public:
  // The operating system's (or the text reader's) own text, nothing added.
  static NastranError io(std::string_view os_text) { return NastranError(Kind::Io, "", os_text); }
  static NastranError parse(std::string_view message) {
    return NastranError(Kind::Parse, "parse error: ", message);
  }
  static NastranError unsupported(std::string_view message) {
    return NastranError(Kind::Unsupported, "unsupported: ", message);
  }

 private:
  using KindError::KindError;
};

}  // namespace qvo_nastran
