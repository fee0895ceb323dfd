// The GLB importer's and exporter's error: an operating-system failure, a
// malformed container or accessor, content GLB cannot hold, or a JSON chunk
// the reader refused.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace qvo_gltf {

enum class GltfErrorKind { Io, Parse, Unsupported, Json };

class GltfError : public qvo_core::KindError<GltfErrorKind> {
 public:
  // `io` takes the operating system's own error text.
  static GltfError io(std::string_view os_text);
  static GltfError parse(std::string_view message);
  static GltfError unsupported(std::string_view message);
  // `json` takes the JSON reader's one-line text.
  static GltfError json(std::string_view reader_text);

 private:
  using KindError::KindError;
};

}  // namespace qvo_gltf
