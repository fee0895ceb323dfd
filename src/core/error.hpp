// The base of every component's error type. Header-only so that the lowest
// layers (the JSON reader) can derive from it without linking the model.
#pragma once

#include <stdexcept>

namespace qvo_core {

// what() is the error's one-line message, shown to callers unchanged.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace qvo_core
