/*
 * Reads and writes the binary glTF container. read_glb_chunks walks the 12-byte header and the
 * chunk list and returns views of the JSON and BIN chunk data. glb_prefix, glb_bin_padding,
 * glb_without_bin and write_glb build a file's bytes in the same layout. Every multi-byte field is
 * a little-endian 32-bit word, read by u32_at and written by append_u32, and padding_of pads
 * chunks to 4-byte boundaries. A writer can take the whole file from write_glb, or emit
 * glb_prefix, then the BIN data, then glb_bin_padding; those sizes add up to glb_file_size.
 */
#include "gltf/glb.hpp"

#include <algorithm>

namespace qvo_gltf {

namespace {

constexpr uint32_t kMagic = 0x46546C67;
constexpr uint32_t kJsonChunk = 0x4E4F534A;
constexpr uint32_t kBinChunk = 0x004E4942;
// The file header is three 32-bit words (magic, version, total length), and each chunk header is
// two (length, then type).
constexpr uint64_t kHeaderSize = 12;
constexpr uint64_t kChunkHeaderSize = 8;

// Little-endian, with no bounds check: the caller must make sure that offset + 4 does not pass
// bytes.size().
uint32_t u32_at(std::string_view bytes, uint64_t offset) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Only the low 32 bits of `v` are written and higher bits are dropped, so totals of 4 GiB or more
// come out wrong.
void append_u32(std::string& out, uint64_t v) {
  const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out.append(bytes, 4);
}

// Bytes up to the next multiple of 4. For size 5, (4 - 1) % 4 = 3. For size 8, (4 - 0) % 4 = 0,
// because the outer % turns a full 4 into 0.
uint64_t padding_of(uint64_t size) {
  return (4 - size % 4) % 4;
}

const char* chunk_label(uint32_t type) {
  if (type == kJsonChunk) return "JSON chunk";
  if (type == kBinChunk) return "BIN chunk";
  return "chunk";
}

// True only when a whole 8-byte header fits before `limit` and its type word names a JSON or BIN
// chunk.
bool chunk_header_at(std::string_view file, uint64_t offset, uint64_t limit) {
  if (offset + kChunkHeaderSize > limit) return false;
  const uint32_t type = u32_at(file, offset + 4);
  return type == kJsonChunk || type == kBinChunk;
}

// Only zeros and spaces count, which matches the spaces after JSON and the zeros after BIN that
// the writers below emit.
bool padding_between(std::string_view file, uint64_t from, uint64_t to) {
  for (uint64_t at = from; at < to; ++at) {
    if (file[at] != '\0' && file[at] != ' ') return false;
  }
  return true;
}

// Chunks start on 4-byte boundaries. A chunk whose length is no multiple of
// 4 is read on when padding bytes (zeros or blanks) fill the gap to the next
// boundary. When anything else stands there, or a chunk header stands right
// at the chunk's end and none at the boundary (the length's low bytes of an
// unaligned header can be zeros), the next chunk was written unaligned, and
// no reading of it can be trusted.
void refuse_misaligned(std::string_view file, uint32_t type, uint64_t length, uint64_t end,
                       uint64_t limit) {
  // An aligned end needs no check. Neither does an end too close to `limit` for another chunk
  // header, since the scan stops there anyway.
  if (end % 4 == 0 || end + kChunkHeaderSize > limit) return;
  // For example, end 21 gives boundary 24, so bytes 21 to 23 are checked.
  const uint64_t boundary = end + padding_of(end);
  const bool unaligned =
      !padding_between(file, end, boundary) ||
      (chunk_header_at(file, end, limit) && !chunk_header_at(file, boundary, limit));
  if (!unaligned) return;
  throw GltfError::parse(std::string("GLB ") + chunk_label(type) + " length " +
                         std::to_string(length) +
                         " is not a multiple of 4; the next chunk is not aligned");
}

}  // namespace

GlbChunks read_glb_chunks(std::string_view file) {
  // 20 bytes is the file header plus one chunk header, so the header reads below stay inside the
  // file.
  if (file.size() < 20) {
    throw GltfError::unsupported("file too small; only GLB binary format is supported");
  }
  if (u32_at(file, 0) != kMagic) {
    throw GltfError::unsupported("not a valid GLB file; only GLB binary format is supported");
  }
  const uint32_t version = u32_at(file, 4);
  if (version != 2) throw GltfError::parse("unsupported glTF version " + std::to_string(version));
  const uint64_t file_size = file.size();
  // The declared total is believed only up to the real size. A smaller declared total ends the
  // scan early and leaves the trailing bytes unread.
  const uint64_t limit = std::min<uint64_t>(u32_at(file, 8), file_size);
  GlbChunks chunks;
  bool have_json = false;
  // The scan continues only while a full chunk header fits before `limit`.
  for (uint64_t offset = kHeaderSize; offset + kChunkHeaderSize <= limit;) {
    const uint64_t length = u32_at(file, offset);
    const uint32_t type = u32_at(file, offset + 4);
    const uint64_t data = offset + kChunkHeaderSize;
    // Data running past the file ends the scan instead of throwing, and chunks already found are
    // kept. This test uses file_size, not `limit`.
    if (data + length > file_size) break;
    // A later chunk of the same type replaces an earlier one. Chunks of other types are stepped
    // over.
    if (type == kJsonChunk) {
      chunks.json = file.substr(data, length);
      have_json = true;
    } else if (type == kBinChunk) {
      chunks.bin = file.substr(data, length);
    }
    refuse_misaligned(file, type, length, data + length, limit);
    // The next offset is rounded up to 4. For example, data at 20 with length 5 ends at 25, and
    // the next chunk is read at 28.
    offset = data + length + padding_of(data + length);
  }
  // Once the header is accepted, this is the only refusal based on which chunks were found.
  if (!have_json) throw GltfError::parse("missing JSON chunk in GLB");
  return chunks;
}

// A BIN chunk header is always counted, even when bin_size is 0. For example, JSON 10 and BIN 7
// give 12 + 16 + 10 + 2 + 7 + 1 = 48.
uint64_t glb_file_size(uint64_t json_size, uint64_t bin_size) {
  return kHeaderSize + 2 * kChunkHeaderSize + json_size + padding_of(json_size) + bin_size +
         padding_of(bin_size);
}

namespace {

// Header and JSON chunk of a file of `total` bytes.
std::string glb_head(std::string_view json, uint64_t total) {
  // The JSON chunk's length field holds the padded size, so the trailing spaces belong to the
  // chunk data.
  const uint64_t json_padded = json.size() + padding_of(json.size());
  std::string out;
  out.reserve(kHeaderSize + 2 * kChunkHeaderSize + json_padded);
  append_u32(out, kMagic);
  append_u32(out, 2);
  append_u32(out, total);
  append_u32(out, json_padded);
  append_u32(out, kJsonChunk);
  out.append(json);
  out.append(padding_of(json.size()), ' ');
  return out;
}

}  // namespace

std::string glb_prefix(std::string_view json, uint64_t bin_size) {
  std::string out = glb_head(json, glb_file_size(json.size(), bin_size));
  append_u32(out, bin_size + padding_of(bin_size));
  append_u32(out, kBinChunk);
  return out;
}

std::string glb_without_bin(std::string_view json) {
  // Only one chunk header is counted here. For example, 10 bytes of JSON give 12 + 8 + 12 = 32.
  return glb_head(json, kHeaderSize + kChunkHeaderSize + json.size() + padding_of(json.size()));
}

std::string_view glb_bin_padding(uint64_t bin_size) {
  // Three zeros are enough because padding_of never returns more than 3.
  return std::string_view("\0\0\0", 3).substr(0, padding_of(bin_size));
}

std::string write_glb(std::string_view json, std::string_view bin) {
  // The output matches what a caller streaming glb_prefix, the data and glb_bin_padding would
  // write.
  std::string out = glb_prefix(json, bin.size());
  out.append(bin);
  out.append(glb_bin_padding(bin.size()));
  return out;
}

}  // namespace qvo_gltf
