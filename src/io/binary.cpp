// The .qvob container: a fixed header, a compact JSON section and, in
// version 3, the meshes as one Arrow IPC stream after the JSON.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "base/memory_hint.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "io/arrow_mesh.hpp"
#include "io/arrow_reader.hpp"
#include "io/arrow_writer.hpp"
#include "io/container_json.hpp"
#include "io/io.hpp"

namespace qvo_io {

namespace {

using qvo_core::Document;
using qvo_core::Mesh;

constexpr std::string_view kMagic = "QVOB";
constexpr uint8_t kWrittenVersion = 3;
constexpr std::size_t kV3HeaderSize = 24;
constexpr std::size_t kV2HeaderSize = 32;
constexpr std::size_t kV1HeaderSize = 9;

uint64_t read_le(std::string_view bytes, std::size_t at, std::size_t width) {
  uint64_t v = 0;
  for (std::size_t k = 0; k < width; ++k)
    v |= uint64_t{static_cast<uint8_t>(bytes[at + k])} << (8 * k);
  return v;
}

void append_le(std::string& out, uint64_t v, std::size_t width) {
  for (std::size_t k = 0; k < width; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// ---- writing ----

// The document with every mesh reduced to its group names; nothing of the
// mesh arrays is copied.
Document without_mesh_arrays(const Document& doc) {
  Document copy;
  copy.schema_version = doc.schema_version;
  copy.assembly = doc.assembly;
  copy.provenance = doc.provenance;
  copy.parts.reserve(doc.parts.size());
  for (const auto& part : doc.parts) {
    qvo_core::Part p;
    p.id = part.id;
    p.name = part.name;
    p.semantics = part.semantics;
    p.bounding_box = part.bounding_box;
    if (const Mesh* mesh = part.geometry.mesh()) {
      Mesh emptied;
      emptied.group_names = mesh->group_names;
      p.geometry.value = std::move(emptied);
    } else {
      p.geometry = part.geometry;
    }
    copy.parts.push_back(std::move(p));
  }
  return copy;
}

std::string json_section(const Document& doc, const std::vector<V2MeshEntry>& entries) {
  const Document copy = without_mesh_arrays(doc);
  std::string out;
  out.reserve(qvo_core::estimate_json_size(copy, qvo_json::JsonLayout::compact) + 32 +
              entries.size() * 32);
  qvo_json::JsonWriter w(out, qvo_json::JsonLayout::compact);
  w.open_object();
  w.key("document");
  qvo_core::write_json(w, copy);
  w.key("meshes");
  w.open_array();
  for (const auto& entry : entries) {
    w.element();
    write_json(w, entry);
  }
  w.close_array();
  w.close_object();
  return out;
}

// ---- reading ----

[[noreturn]] void fail(const std::string& message) {
  throw IoError::parse(message);
}

// [offset, offset + length) of the header's JSON section, checked against the file.
std::string_view json_range(std::string_view bytes) {
  const uint64_t offset = read_le(bytes, 8, 8);
  const uint64_t length = read_le(bytes, 16, 8);
  if (length > UINT64_MAX - offset) fail("json offset+len overflow");
  if (offset + length > bytes.size()) fail("json section beyond file");
  return bytes.substr(offset, length);
}

// The group names of the mesh the JSON gives a part (none for a B-rep).
std::vector<std::string> json_group_names(const qvo_core::Part& part) {
  const Mesh* mesh = part.geometry.mesh();
  return mesh ? mesh->group_names : std::vector<std::string>{};
}

// The stream writes an absent list and an empty one alike; the entry of a
// mesh whose list is present but empty names it (index 0, unused), so that
// the list comes back present. Entries of older files name none.
void mark_empty_lists(V2MeshEntry& entry, const Mesh& mesh) {
  if (mesh.normals && mesh.normals->empty()) entry.normals = 0;
  if (mesh.uvs && mesh.uvs->empty()) entry.uvs = 0;
  if (mesh.face_groups && mesh.face_groups->empty()) entry.face_groups = 0;
}

void restore_empty_lists(Mesh& mesh, const V2MeshEntry& entry) {
  if (entry.normals && !mesh.normals) mesh.normals.emplace();
  if (entry.uvs && !mesh.uvs) mesh.uvs.emplace();
  if (entry.face_groups && !mesh.face_groups) mesh.face_groups.emplace();
}

void place_mesh(Document& doc, uint64_t part_index, Mesh mesh) {
  if (part_index >= doc.parts.size()) fail("mesh part index out of bounds");
  auto& part = doc.parts[part_index];
  mesh.group_names = json_group_names(part);
  part.geometry.value = std::move(mesh);
}

Document read_v1(std::string_view bytes) {
  const uint64_t length = read_le(bytes, 5, 4);
  if (bytes.size() - kV1HeaderSize < length) fail("payload truncated");
  try {
    return qvo_core::document_from_json_bytes(bytes.substr(kV1HeaderSize, length));
  } catch (const qvo_json::JsonReadError& e) {
    throw IoError::json(e.text());
  }
}

// ---- version 2: meshes in a table of aligned little-endian buffers ----

enum class Element { f32, u32 };

class V2Buffers {
 public:
  explicit V2Buffers(std::string_view bytes) : bytes_(bytes), count_(read_le(bytes, 24, 4)) {}

  uint64_t count() const { return count_; }

  // The bytes of buffer `index`, checked in the container's order.
  std::string_view buffer(uint64_t index, Element element, std::size_t group,
                          const char* group_message) const {
    if (index >= count_) fail("buffer index " + std::to_string(index) + " out of range");
    const std::size_t row = kV2HeaderSize + static_cast<std::size_t>(index) * 16;
    const uint64_t offset = read_le(bytes_, row, 8);
    const uint64_t length = read_le(bytes_, row + 8, 8);
    if (offset % 64 != 0) fail("buffer offset " + std::to_string(offset) + " not 64-byte aligned");
    if (length > UINT64_MAX - offset) fail("buffer offset+len overflow");
    if (offset + length > bytes_.size())
      fail("buffer " + std::to_string(index) + " out of file range");
    if (length % 4 != 0) fail("buffer length not multiple of 4");
    const char* start = bytes_.data() + offset;
    if (reinterpret_cast<uintptr_t>(start) % 4 != 0) {
      fail(element == Element::f32 ? "buffer misaligned for f32" : "buffer misaligned for u32");
    }
    if ((length / 4) % group != 0) fail(group_message);
    return {start, static_cast<std::size_t>(length)};
  }

 private:
  std::string_view bytes_;
  uint64_t count_;
};

template <class T>
std::vector<T> copy_values(std::string_view buffer) {
  std::vector<T> out(buffer.size() / sizeof(T));
  if (!out.empty()) std::memcpy(out.data(), buffer.data(), out.size() * sizeof(T));
  return out;
}

Mesh read_v2_mesh(const V2Buffers& buffers, const V2MeshEntry& entry) {
  static constexpr const char* kVec3 = "f32 buffer length not multiple of 3 for vec3";
  Mesh mesh;
  mesh.vertices =
      copy_values<std::array<float, 3>>(buffers.buffer(entry.vertices, Element::f32, 3, kVec3));
  mesh.faces = copy_values<std::array<uint32_t, 3>>(
      buffers.buffer(entry.faces, Element::u32, 3, "u32 buffer length not multiple of 3 for face"));
  if (entry.normals) {
    mesh.normals =
        copy_values<std::array<float, 3>>(buffers.buffer(*entry.normals, Element::f32, 3, kVec3));
  }
  if (entry.uvs) {
    mesh.uvs = copy_values<std::array<float, 2>>(buffers.buffer(
        *entry.uvs, Element::f32, 2, "f32 buffer length not multiple of 2 for vec2"));
  }
  if (entry.face_groups) {
    mesh.face_groups =
        copy_values<uint32_t>(buffers.buffer(*entry.face_groups, Element::u32, 1, ""));
  }
  return mesh;
}

Document read_v2(std::string_view bytes) {
  if (bytes.size() < kV2HeaderSize) fail("v2 header too short");
  const std::string_view json = json_range(bytes);
  const V2Buffers buffers(bytes);
  if (kV2HeaderSize + 16 * buffers.count() > bytes.size()) fail("buffer table truncated");
  V2Json section = read_v2_json(json);
  for (const auto& entry : section.meshes) {
    Mesh mesh = read_v2_mesh(buffers, entry);
    place_mesh(section.document, entry.part, std::move(mesh));
  }
  return std::move(section.document);
}

// ---- version 3: meshes as an Arrow IPC stream ----

// The meshes of a stream that is not in the writer's own form, by the
// general reader.
std::vector<std::pair<uint64_t, Mesh>> general_meshes(std::string_view stream) {
  try {
    // Compressed buffers may not claim more memory than a stream of this
    // size can plausibly decompress to.
    const auto budget = (int64_t{64} << 20) + static_cast<int64_t>(stream.size()) * 16;
    const qvo_arrow::BatchList batches = qvo_arrow::read_stream(stream, budget);
    return qvo_arrow::record_batches_to_meshes(batches);
  } catch (const qvo_arrow::MeshBatchError& e) {
    fail(e.text());
  }
}

Document placed(V2Json section, std::vector<std::pair<uint64_t, Mesh>> meshes) {
  // Our writer makes one batch per entry, so fewer batches than entries
  // means a stream cut between two messages: refuse it rather than load the
  // remaining meshes empty.
  if (meshes.size() < section.meshes.size()) fail("mesh stream truncated");
  for (std::size_t i = 0; i < meshes.size(); ++i) {
    Mesh& mesh = meshes[i].second;
    if (i >= section.meshes.size()) {
      place_mesh(section.document, meshes[i].first, std::move(mesh));
      continue;
    }
    restore_empty_lists(mesh, section.meshes[i]);
    place_mesh(section.document, section.meshes[i].part, std::move(mesh));
  }
  return std::move(section.document);
}

Document read_v3(std::string_view bytes) {
  if (bytes.size() < kV3HeaderSize) fail("v3 header too short");
  const std::string_view json = json_range(bytes);
  V2Json section = read_v2_json(json);
  const std::size_t stream_start =
      static_cast<std::size_t>(json.data() + json.size() - bytes.data());
  if (stream_start == bytes.size()) {
    if (!section.meshes.empty()) fail("mesh stream missing");
    return std::move(section.document);
  }
  qvo_arrow::MemorySource source(bytes);
  auto meshes = qvo_arrow::read_plain_meshes(source, stream_start, bytes.size());
  return placed(std::move(section),
                meshes ? std::move(*meshes) : general_meshes(bytes.substr(stream_start)));
}

// An open file as a source: small reads (message prefixes and metadata)
// come from a block read ahead, larger ones straight from the file into the
// caller's memory.
class FileSource : public qvo_arrow::ByteSource {
 public:
  explicit FileSource(qvo_core::ReadFile& file) : file_(file), block_(new char[kBlock]) {}

  bool read(uint64_t offset, char* out, std::size_t n) override {
    if (offset >= block_at_ && n <= block_size_ && offset - block_at_ <= block_size_ - n) {
      std::memcpy(out, block_.get() + (offset - block_at_), n);
      return true;
    }
    if (n >= kDirect) return file_.read_at(offset, out, n);
    block_size_ = file_.read_up_to_at(offset, block_.get(), kBlock);
    block_at_ = offset;
    if (n > block_size_) return false;
    std::memcpy(out, block_.get(), n);
    return true;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  // Column pieces are read where they lie, never through the block.
  static constexpr std::size_t kDirect = 4096;
  qvo_core::ReadFile& file_;
  std::unique_ptr<char[]> block_;
  uint64_t block_at_ = 0;
  std::size_t block_size_ = 0;
};

// Where a version-3 file's Arrow stream starts, the 16-byte phase of a
// buffer whose first byte is the file's first byte that puts the stream on
// an 8-byte boundary: the general reader then views it in place.
std::size_t stream_lead(uint64_t stream_start) {
  return static_cast<std::size_t>((16 - stream_start % 16) % 16);
}

// A version-3 file: a stream in the writer's own form read batch by batch
// without holding the file whole, any other stream read whole by the
// general reader. The JSON section is read once either way.
Document read_v3_file(qvo_core::ReadFile& file, std::string_view head) {
  const uint64_t size = file.size();
  const uint64_t offset = read_le(head, 8, 8);
  const uint64_t length = read_le(head, 16, 8);
  const auto whole = [&](std::size_t lead) {
    const qvo_core::Bytes bytes = file.read_rest(head, lead);
    return from_binary(bytes.view());
  };
  // No stream, or a header the whole-file reader refuses in its own order.
  if (length > UINT64_MAX - offset || offset + length >= size) return whole(0);
  const uint64_t stream_start = offset + length;
  std::string json(static_cast<std::size_t>(length), '\0');
  if (!file.read_at(offset, json.data(), json.size())) return whole(stream_lead(stream_start));
  V2Json section = read_v2_json(json);
  FileSource source(file);
  if (auto meshes = qvo_arrow::read_plain_meshes(source, stream_start, size)) {
    return placed(std::move(section), std::move(*meshes));
  }
  const qvo_core::Bytes bytes = file.read_rest(head, stream_lead(stream_start));
  // A file that changed while it was read is read as it now is.
  if (stream_start >= bytes.size()) return from_binary(bytes.view());
  return placed(std::move(section), general_meshes(bytes.view().substr(stream_start)));
}

}  // namespace

namespace {

// The version-3 container of `doc` into `out`: header, JSON section, then
// the Arrow stream, whose column bytes come from the meshes as they are
// written; `expect_size` hears the total first.
void emit_binary(const Document& doc, qvo_arrow::ByteSink& out,
                 const std::function<void(std::size_t)>& expect_size) {
  std::vector<std::pair<uint64_t, const Mesh*>> mesh_parts;
  std::vector<V2MeshEntry> entries;
  for (std::size_t i = 0; i < doc.parts.size(); ++i) {
    if (const Mesh* mesh = doc.parts[i].geometry.mesh()) {
      mesh_parts.emplace_back(i, mesh);
      V2MeshEntry entry;
      entry.part = i;
      mark_empty_lists(entry, *mesh);
      entries.push_back(entry);
    }
  }
  // The JSON section first: its copy of the document is gone before the
  // stream's messages are made.
  const std::string json = json_section(doc, entries);
  std::optional<qvo_arrow::MeshStream> stream;
  try {
    stream.emplace(mesh_parts);
  } catch (const qvo_arrow::MeshBatchError& e) {
    // Lists too long for the format are refused before any stream is made.
    if (e.kind() == qvo_arrow::MeshBatchError::Kind::Capacity) {
      throw IoError::parse("Arrow IPC write: " + e.text());
    }
    throw IoError::parse(e.text());
  }
  expect_size(kV3HeaderSize + json.size() + stream->size());
  std::string header;
  header.append(kMagic);
  header.push_back(static_cast<char>(kWrittenVersion));
  header.append(3, '\0');
  append_le(header, kV3HeaderSize, 8);
  append_le(header, json.size(), 8);
  out.write(header);
  out.write(json);
  stream->write_to(out);
}

// The container as one string; the gathered columns pass through a spare
// area of the string's size.
class StringSink : public qvo_arrow::ByteSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void write(std::string_view bytes) override { out_.append(bytes); }
  char* reserve(std::size_t n) override {
    if (spare_.size() < n) spare_.resize(n);
    return spare_.data();
  }
  void advance(std::size_t n) override { out_.append(spare_.data(), n); }

 private:
  std::string& out_;
  std::string spare_;
};

// The container into a file, the gathered columns straight into its buffer.
// The columns of a record list are read from the records once, a piece of
// every column at a time, each piece placed where its column lies: gathering
// one column after the other would read the records from memory once per
// component.
class FileSink : public qvo_arrow::ByteSink {
 public:
  explicit FileSink(qvo_core::OutputFile& out) : out_(out) {}
  void write(std::string_view bytes) override { out_.write(bytes); }
  char* reserve(std::size_t n) override { return out_.reserve(n); }
  void advance(std::size_t n) override { out_.advance(n); }

  void write_columns(const qvo_arrow::RecordColumns& c) override {
    if (!out_.can_place() || c.count < kPiece) return ByteSink::write_columns(c);
    const uint64_t start = out_.flushed_end();
    if (!pieces_) pieces_ = std::make_unique_for_overwrite<float[]>(3 * kPiece);
    for (std::size_t done = 0; done < c.count;) {
      const std::size_t here = std::min(kPiece, c.count - done);
      qvo_arrow::gather_components(c.first + done * c.width, c.width, here, pieces_.get(), kPiece);
      for (std::size_t k = 0; k < c.width; ++k) {
        out_.place(start + static_cast<uint64_t>(c.offsets[k]) + 4 * done,
                   {reinterpret_cast<const char*>(pieces_.get() + k * kPiece), 4 * here});
      }
      done += here;
    }
    place_padding(c, start);
    out_.move_end_to(start + static_cast<uint64_t>(c.length));
  }

 private:
  static constexpr std::size_t kPiece = 16384;  // floats of one column, 64 KiB

  // The zero bytes between and after the columns, so that the file holds no hole.
  void place_padding(const qvo_arrow::RecordColumns& c, uint64_t start) {
    static constexpr char kZeros[64] = {};
    int64_t at = 0;
    for (std::size_t k = 0; k <= c.width; ++k) {
      const int64_t next = k < c.width ? c.offsets[k] : c.length;
      for (int64_t n = next - at; n > 0;) {
        const auto len = static_cast<std::size_t>(std::min<int64_t>(n, sizeof kZeros));
        out_.place(start + static_cast<uint64_t>(next - n), {kZeros, len});
        n -= static_cast<int64_t>(len);
      }
      if (k < c.width) at = c.offsets[k] + static_cast<int64_t>(4 * c.count);
    }
  }

  qvo_core::OutputFile& out_;
  std::unique_ptr<float[]> pieces_;
};

}  // namespace

std::string to_binary(const Document& doc) {
  std::string out;
  StringSink sink(out);
  emit_binary(doc, sink, [&out](std::size_t size) {
    out.reserve(size);
    qvo_core::memory::prefer_huge_pages(out.data(), out.capacity());
  });
  return out;
}

void write_binary(const Document& doc, qvo_core::OutputFile& out) {
  FileSink sink(out);
  emit_binary(doc, sink, [](std::size_t) {});
}

Document read_binary_file(qvo_core::ReadFile& file, std::string_view already_read) {
  char head[kV3HeaderSize];
  if (!already_read.empty()) std::memcpy(head, already_read.data(), already_read.size());
  const std::size_t got =
      already_read.size() +
      file.read_up_to(head + already_read.size(), kV3HeaderSize - already_read.size());
  const std::string_view header(head, got);
  if (got == kV3HeaderSize && header.starts_with(kMagic) && head[4] == kWrittenVersion) {
    return read_v3_file(file, header);
  }
  const qvo_core::Bytes bytes = file.read_rest(header);
  return from_binary(bytes.view());
}

Document from_binary(std::string_view bytes) {
  if (bytes.size() <= 8) fail("binary too short");
  if (bytes.substr(0, 4) != kMagic) fail("bad magic bytes");
  const auto version = static_cast<uint8_t>(bytes[4]);
  switch (version) {
    case 1:
      return read_v1(bytes);
    case 2:
      return read_v2(bytes);
    case 3:
      return read_v3(bytes);
    default:
      fail("unsupported binary version " + std::to_string(version) + ", expected 1, 2, or 3");
  }
}

}  // namespace qvo_io
