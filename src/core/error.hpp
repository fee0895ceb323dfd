// The base of every component's error type. Header-only so that the lowest
// layers (the JSON reader) can derive from it without linking the model.
#pragma once

#include <stdexcept>
#include <string>

namespace qvo_core {

// The error's one-line message, shown to callers unchanged. Messages can quote
// file content, NUL bytes included, so text() keeps the whole string while
// what() stops at the first NUL like any C string.
// Subclasses that rebuild their message must override both.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& text) : std::runtime_error(text), text_(text) {}
  explicit Error(const char* text) : Error(std::string(text)) {}

  // Virtual so that errors which complete their message later (a position
  // added on the way out) answer with the final text.
  virtual const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace qvo_core
