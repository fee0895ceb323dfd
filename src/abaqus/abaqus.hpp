// Abaqus input decks (.inp) imported as triangle-mesh parts with face groups,
// materials and boundary conditions.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "core/model.hpp"

namespace qvo_abaqus {

enum class AbaqusErrorKind { Io, Parse, Unsupported };

class AbaqusError : public qvo_core::KindError<AbaqusErrorKind> {
 public:
  // `io` takes the operating system's (or the UTF-8 check's) own text.
  static AbaqusError io(std::string_view os_text);
  static AbaqusError parse(std::string_view message);
  static AbaqusError unsupported(std::string_view message);

 private:
  using KindError::KindError;
};

// The file at `path` imported; read failures are the Io kind.
std::pair<qvo_core::Document, qvo_core::FidelityReport> import_abaqus(const std::string& path);

// The same from bytes that may not be UTF-8 (the Io kind when they are not).
std::pair<qvo_core::Document, qvo_core::FidelityReport> import_abaqus_bytes(std::string_view bytes);

}  // namespace qvo_abaqus
