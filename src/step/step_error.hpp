// The STEP importer's error: an operating-system failure, a malformed data
// section, or a text that is no exchange file at all.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace qvo_step {

enum class StepErrorKind { Io, Parse, NotStep };

class StepError : public qvo_core::KindError<StepErrorKind> {
 public:
  // `io` takes the operating system's (or the UTF-8 check's) own text.
  static StepError io(std::string_view os_text);
  static StepError parse(std::string_view message);
  static StepError not_step();

 private:
  using KindError::KindError;
};

}  // namespace qvo_step
