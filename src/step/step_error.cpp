/*
 * Builds each kind of StepError from its Kind, a fixed leading text, and the caller's text where
 * one is given.
 */
#include "step/step_error.hpp"

namespace qvo_step {

StepError StepError::io(std::string_view os_text) {
  return StepError(Kind::Io, "I/O error: ", os_text);
}

StepError StepError::parse(std::string_view message) {
  return StepError(Kind::Parse, "Parse error: ", message);
}

StepError StepError::not_step() {
  return StepError(Kind::NotStep, "Not a STEP Part 21 file", "");
}

}  // namespace qvo_step
