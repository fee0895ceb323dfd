/*
 * Each factory pairs one GltfErrorKind with its fixed prefix, such as "parse error: ", and passes
 * both, with the caller's text, to the inherited KindError constructor.
 */
#include "gltf/gltf_error.hpp"

namespace qvo_gltf {

GltfError GltfError::io(std::string_view os_text) {
  return GltfError(Kind::Io, "io error: ", os_text);
}

GltfError GltfError::parse(std::string_view message) {
  return GltfError(Kind::Parse, "parse error: ", message);
}

GltfError GltfError::unsupported(std::string_view message) {
  return GltfError(Kind::Unsupported, "unsupported: ", message);
}

GltfError GltfError::json(std::string_view reader_text) {
  return GltfError(Kind::Json, "json error: ", reader_text);
}

}  // namespace qvo_gltf
