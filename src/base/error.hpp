// The base of every component's error type. Header-only so that the lowest
// layers (the JSON reader) can derive from it without linking the model.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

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

// The one shape of a component's error: a kind, the kind's prefix before the
// detail, and one static factory per kind in the component's class, which
// keeps the constructor private so that every text goes through a factory.
//
//   class FmtError : public qvo_core::KindError<FmtErrorKind> {
//    public:
//     static FmtError parse(std::string_view message);
//    private:
//     using KindError::KindError;
//   };
template <class KindEnum>
class KindError : public Error {
 public:
  using Kind = KindEnum;

  Kind kind() const { return kind_; }
  // The payload without the kind's prefix.
  const std::string& detail() const { return detail_; }

 protected:
  KindError(Kind kind, std::string_view prefix, std::string_view detail)
      : Error(std::string(prefix).append(detail)), kind_(kind), detail_(detail) {}

 private:
  Kind kind_;
  std::string detail_;
};

}  // namespace qvo_core
