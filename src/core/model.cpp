/*
 * Holds the model's small helpers: the fidelity report's entries and overall grade, random UUIDs,
 * BLAKE3 hex digests, and the document's content hash. Document::create stamps a fresh UUID, takes
 * the parts, then computes the hash. compute_content_hash streams the compact JSON of the
 * content-hash object through a writer whose sink feeds the hasher, so the text is never held
 * whole. The same object gives the same digest however the writer cuts it into pieces.
 */
#include "core/model.hpp"

#include <blake3.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "core/json/write.hpp"

namespace qvo_core {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes two lowercase hex digits per byte, high nibble first; for example, 0xA7 becomes "a7".
void append_hex(std::string& out, const uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kHexDigits[bytes[i] >> 4]);
    out.push_back(kHexDigits[bytes[i] & 0xF]);
  }
}

}  // namespace

FidelityReport FidelityReport::create(std::string_view source_format,
                                      std::string_view target_format) {
  FidelityReport r;
  r.source_format = source_format;
  r.target_format = target_format;
  return r;
}

void FidelityReport::record(std::string entity, uint64_t count, EntityStatus status,
                            std::optional<std::string> note) {
  // The overall grade only worsens. A degraded or dropped entry forces degraded, and an
  // approximate entry lowers only a lossless report, so a degraded report stays degraded.
  switch (status) {
    case EntityStatus::degraded:
    case EntityStatus::dropped:
      overall = Fidelity::degraded;
      break;
    case EntityStatus::approximate:
      if (overall == Fidelity::lossless) overall = Fidelity::approximate;
      break;
    case EntityStatus::lossless:
      break;
  }
  entities.push_back(EntityFidelity{std::move(entity), count, status, std::move(note)});
}

void record_beyond_float32(FidelityReport& report, uint64_t coordinates) {
  // A zero count adds no entry and leaves the overall grade as it is.
  if (coordinates == 0) return;
  report.record("coordinates", coordinates, EntityStatus::approximate,
                std::to_string(coordinates) +
                    " placed coordinates beyond float32's range written as the largest float32 "
                    "of their sign (3.4028234663852886e38), not as infinity");
}

CoordinateSystem CoordinateSystem::defaults() {
  return CoordinateSystem{};
}

Semantics Semantics::defaults() {
  return Semantics{};
}

BoundingBox GeometryPayload::bounding_box() const {
  return std::visit([](const auto& g) { return g.bounding_box(); }, value);
}

Part Part::create(std::string name, GeometryPayload geometry) {
  // The box is taken before the geometry is moved into the part; after the move it would be read
  // from a moved-from payload.
  BoundingBox box = geometry.bounding_box();
  Part p;
  p.id = new_uuid();
  p.name = std::move(name);
  p.geometry = std::move(geometry);
  p.semantics = Semantics::defaults();
  p.bounding_box = box;
  return p;
}

std::string new_uuid() {
  uint8_t bytes[16];
  // With flags 0, getrandom either fails (got < 0, with errno set) or returns fewer bytes than
  // asked. Both cases throw rather than yield a partly random id.
  const ssize_t got = getrandom(bytes, sizeof bytes, 0);
  if (got != static_cast<ssize_t>(sizeof bytes)) {
    const std::string reason = got < 0 ? std::strerror(errno) : "short read from the random source";
    throw Error("could not retrieve random bytes for uuid: " + reason);
  }
  // Sets the version nibble to 4 and the top two bits of byte 8 to 10, the form of a random UUID.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string text;
  text.reserve(36);
  // The byte groups 4, 2, 2, 2 and 6 give 8-4-4-4-12 hex digits: 32 digits plus four dashes, the
  // 36 reserved.
  static constexpr std::size_t kGroups[] = {4, 2, 2, 2, 6};
  const uint8_t* p = bytes;
  for (std::size_t g = 0; g < 5; ++g) {
    if (g > 0) text.push_back('-');
    append_hex(text, p, kGroups[g]);
    p += kGroups[g];
  }
  return text;
}

namespace {

// BLAKE3 is a tree hash: feeding the text in pieces gives the digest of the
// whole text, whatever the piece boundaries.
std::string digest_hex(blake3_hasher& hasher) {
  uint8_t digest[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, digest, BLAKE3_OUT_LEN);
  std::string hex;
  hex.reserve(2 * BLAKE3_OUT_LEN);
  append_hex(hex, digest, BLAKE3_OUT_LEN);
  return hex;
}

}  // namespace

std::string blake3_hex(std::string_view bytes) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, bytes.data(), bytes.size());
  return digest_hex(hasher);
}

Document Document::create(std::vector<Part> parts) {
  Document doc;
  doc.schema_version = kSchemaVersion;
  doc.provenance.uuid = new_uuid();
  doc.parts = std::move(parts);
  // Runs last, after the parts are in place, so the stored hash covers this document's content.
  doc.refresh_content_hash();
  return doc;
}

std::string Document::compute_content_hash() const {
  // The text of a large mesh runs to many megabytes; hashing it a piece at a
  // time keeps it in cache and never holds it whole.
  constexpr std::size_t kPieceBytes = 256 * 1024;
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  std::string piece;
  piece.reserve(2 * kPieceBytes);
  qvo_json::JsonWriter w(piece, qvo_json::JsonLayout::compact);
  w.set_sink(
      [&hasher](std::string_view bytes) {
        blake3_hasher_update(&hasher, bytes.data(), bytes.size());
      },
      kPieceBytes);
  write_content_hash_object(w, *this);
  // Hands any bytes still buffered to the hasher before the digest is finalized.
  w.flush();
  return digest_hex(hasher);
}

void Document::refresh_content_hash() {
  provenance.content_hash = compute_content_hash();
}

void stamp_tool_of_origin(Document& doc, std::string_view tool_name, std::string timestamp) {
  // The version comes from kImporterVersion; the caller supplies only the name and the timestamp.
  doc.provenance.tool_of_origin =
      ToolOfOrigin{std::string(tool_name), std::string(kImporterVersion), std::move(timestamp)};
}

}  // namespace qvo_core
