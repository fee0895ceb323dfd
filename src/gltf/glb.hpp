// The binary glTF container: the chunk scan of a file and the bytes of a
// written file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "gltf/gltf_error.hpp"

namespace qvo_gltf {

// Views into the file's bytes; `bin` is empty when the file has no BIN chunk.
struct GlbChunks {
  std::string_view json;
  std::string_view bin;
};

GlbChunks read_glb_chunks(std::string_view file);

// Everything of a GLB file before the BIN chunk's data: header, JSON chunk
// padded with spaces, BIN chunk header for `bin_size` bytes of data. The
// caller must check that the whole file stays below 4 GiB (glb_file_size).
std::string glb_prefix(std::string_view json, uint64_t bin_size);
// The zero bytes after `bin_size` bytes of BIN data.
std::string_view glb_bin_padding(uint64_t bin_size);
uint64_t glb_file_size(uint64_t json_size, uint64_t bin_size);

// A file of a JSON chunk alone, for content that needs no binary buffer.
std::string glb_without_bin(std::string_view json);

// The whole file of `json` and `bin`.
std::string write_glb(std::string_view json, std::string_view bin);

}  // namespace qvo_gltf
