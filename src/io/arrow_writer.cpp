#include "io/arrow_writer.hpp"

#include <algorithm>
#include <cstring>

#include "io/arrow_ipc.hpp"
#include "io/arrow_mesh.hpp"

namespace qvo_arrow {

using namespace ipc;

namespace {

// One buffer of a mesh batch's body and where its bytes come from: as they
// stand, every `stride`-th float from `strided` (one component of records),
// or a list's two offsets.
struct MeshBuffer {
  int64_t length = 0;
  const char* contiguous = nullptr;
  const float* strided = nullptr;  // one component of records of `stride` floats
  std::size_t stride = 0;
  int32_t offsets[2] = {0, 0};
};

// A mesh batch's nodes and buffers in the format's order over the arrays
// that mesh_to_record_batches builds (depth first, each array's buffers
// before its children), each buffer at a 64-byte boundary of the body.
struct MeshLayout {
  BodyLayout body;
  std::vector<MeshBuffer> buffers;

  void node(int64_t length) { body.nodes.push_back({length, 0}); }
  void buffer(const MeshBuffer& b) {
    const int64_t offset = padded(body.length);
    body.buffers.push_back({offset, b.length});
    buffers.push_back(b);
    body.length = offset + b.length;
  }
  void empty_buffer() { buffer(MeshBuffer{}); }

  // A one-row List over `count` values: validity (none), offsets 0 and count.
  void list(std::size_t count) {
    node(1);
    empty_buffer();
    MeshBuffer offsets;
    offsets.length = 8;
    offsets.offsets[1] = static_cast<int32_t>(count);
    buffer(offsets);
  }

  // List<Struct{N Float32}> over records of N floats.
  template <std::size_t N>
  void records(const std::vector<std::array<float, N>>* items) {
    const std::size_t count = items ? items->size() : 0;
    list(count);
    node(static_cast<int64_t>(count));
    empty_buffer();
    for (std::size_t c = 0; c < N; ++c) {
      node(static_cast<int64_t>(count));
      empty_buffer();
      MeshBuffer values;
      values.length = static_cast<int64_t>(4 * count);
      if (count > 0) values.strided = items->data()->data() + c;
      values.stride = N;
      buffer(values);
    }
  }

  // List<UInt32> over `count` values as they stand.
  void integers(const void* data, std::size_t count) {
    list(count);
    node(static_cast<int64_t>(count));
    empty_buffer();
    MeshBuffer values;
    values.length = static_cast<int64_t>(4 * count);
    values.contiguous = static_cast<const char*>(data);
    buffer(values);
  }
};

MeshLayout mesh_layout(const qvo_core::Mesh& m) {
  MeshLayout l;
  l.records<3>(&m.vertices);
  l.integers(m.faces.data(), m.faces.size() * 3);
  l.records<3>(m.normals ? &*m.normals : nullptr);
  l.records<2>(m.uvs ? &*m.uvs : nullptr);
  l.integers(m.face_groups ? m.face_groups->data() : nullptr,
             m.face_groups ? m.face_groups->size() : 0);
  return l;
}

void write_zeros(ByteSink& out, int64_t n) {
  static constexpr char kZeros[64] = {};
  for (; n > 0; n -= static_cast<int64_t>(sizeof kZeros)) {
    out.write({kZeros, static_cast<std::size_t>(std::min<int64_t>(n, sizeof kZeros))});
  }
}

// Bit patterns as they stand (NaN payloads included). The pointers are
// restrict-qualified: a copy the compiler must assume may alias its source
// runs several times slower.
void gather_one(const float* __restrict from, std::size_t stride, std::size_t count,
                float* __restrict out) {
  for (std::size_t i = 0; i < count; ++i) std::memcpy(out + i, from + i * stride, sizeof(float));
}

// One component of records, gathered into the sink's own room.
void write_strided(ByteSink& out, const float* first, std::size_t stride, std::size_t count) {
  constexpr std::size_t kPiece = 16384;  // floats, 64 KiB
  for (std::size_t done = 0; done < count;) {
    const std::size_t here = std::min(kPiece, count - done);
    auto* room = reinterpret_cast<float*>(out.reserve(here * sizeof(float)));
    gather_one(first + done * stride, stride, here, room);
    out.advance(here * sizeof(float));
    done += here;
  }
}

// The columns of one record list, at their places in the batch body: the
// layout puts a record's components in consecutive values buffers, each
// behind the empty validity buffer of its array.
RecordColumns record_columns(const MeshLayout& layout, std::size_t first_index, int64_t start) {
  const MeshBuffer& b = layout.buffers[first_index];
  RecordColumns c{b.strided, b.stride, static_cast<std::size_t>(b.length / 4), {}, 0};
  for (std::size_t k = 0; k < c.width; ++k) {
    c.offsets[k] = layout.body.buffers[first_index + 2 * k].offset - start;
  }
  c.length = c.offsets[c.width - 1] + b.length;
  return c;
}

void write_buffer(ByteSink& out, const MeshBuffer& b) {
  if (b.contiguous) return out.write({b.contiguous, static_cast<std::size_t>(b.length)});
  out.write({reinterpret_cast<const char*>(b.offsets), sizeof b.offsets});
}

}  // namespace

namespace {

template <std::size_t Width>
void gather_all(const float* __restrict first, std::size_t count, float* __restrict out,
                std::size_t out_stride) {
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t k = 0; k < Width; ++k) {
      std::memcpy(out + k * out_stride + i, first + i * Width + k, sizeof(float));
    }
  }
}

}  // namespace

void gather_components(const float* first, std::size_t width, std::size_t count, float* out,
                       std::size_t out_stride) {
  if (width == 3) return gather_all<3>(first, count, out, out_stride);
  if (width == 2) return gather_all<2>(first, count, out, out_stride);
  for (std::size_t k = 0; k < width; ++k) gather_one(first + k, width, count, out + k * out_stride);
}

void ByteSink::write_columns(const RecordColumns& c) {
  int64_t written = 0;
  for (std::size_t k = 0; k < c.width; ++k) {
    write_zeros(*this, c.offsets[k] - written);
    write_strided(*this, c.first + k, c.width, c.count);
    written = c.offsets[k] + static_cast<int64_t>(4 * c.count);
  }
  write_zeros(*this, c.length - written);
}

MeshStream::MeshStream(const std::vector<std::pair<uint64_t, const qvo_core::Mesh*>>& meshes) {
  if (meshes.empty()) return;
  // Every mesh is checked before anything is built, as mesh_to_record_batches does.
  for (const auto& [part, mesh] : meshes) check_mesh_lengths(*mesh);
  // The stream's schema is the first batch's: types, names and metadata, no values.
  qvo_core::Mesh names_only;
  names_only.group_names = meshes.front().second->group_names;
  const BatchList first = mesh_to_record_batches({{meshes.front().first, &names_only}});
  schema_ = schema_message(*first.front().schema.get());
  size_ = schema_.size() + 8;  // and the end-of-stream marker
  batches_.reserve(meshes.size());
  for (const auto& [part, mesh] : meshes) {
    const MeshLayout layout = mesh_layout(*mesh);
    Batch batch{mesh, batch_message(1, layout.body), padded(layout.body.length)};
    size_ += batch.metadata.size() + static_cast<std::size_t>(batch.body_length);
    batches_.push_back(std::move(batch));
  }
}

void MeshStream::write_to(ByteSink& out) const {
  if (batches_.empty()) return;
  out.write(schema_);
  for (const Batch& batch : batches_) {
    out.write(batch.metadata);
    const MeshLayout layout = mesh_layout(*batch.mesh);
    int64_t written = 0;
    for (std::size_t i = 0; i < layout.buffers.size(); ++i) {
      const MeshBuffer& b = layout.buffers[i];
      if (b.length == 0) continue;
      write_zeros(out, layout.body.buffers[i].offset - written);
      written = layout.body.buffers[i].offset;
      if (b.strided) {
        const RecordColumns columns = record_columns(layout, i, written);
        out.write_columns(columns);
        written += columns.length;
        i += 2 * (columns.width - 1);
        continue;
      }
      write_buffer(out, b);
      written += b.length;
    }
    write_zeros(out, batch.body_length - written);
  }
  out.write(end_of_stream());
}

}  // namespace qvo_arrow
