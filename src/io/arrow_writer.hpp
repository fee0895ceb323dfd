// Meshes as one Arrow IPC stream (the streaming format: schema message,
// record batch messages, end-of-stream marker), written straight from the
// meshes: metadata version V5, continuation markers, every message's
// metadata and every body buffer padded to 64 bytes, no compression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model.hpp"

namespace qvo_arrow {

// The next `length` bytes of a stream as `width` columns gathered from
// records of `width` floats: column k holds component k of `count` records
// at `offsets[k]` bytes in; every other byte is zero.
struct RecordColumns {
  const float* first;
  std::size_t width;
  std::size_t count;
  int64_t offsets[3];
  int64_t length;
};

// Where a stream's bytes go: whole pieces, or room to fill in place (at most
// 64 KiB at a time).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
  virtual char* reserve(std::size_t n) = 0;
  virtual void advance(std::size_t n) = 0;
  // One column after the other, each gathered a piece at a time; a sink that
  // can place bytes ahead of its end may instead read the records once.
  virtual void write_columns(const RecordColumns& columns);
};

// Every component of `count` records of `width` floats in one pass:
// component k into `out + k * out_stride`.
void gather_components(const float* first, std::size_t width, std::size_t count, float* out,
                       std::size_t out_stride);

// The stream of mesh_to_record_batches(meshes), byte for byte, made from the
// meshes themselves: no Arrow array is built, and the columns a mesh does
// not hold as they stand (the x, y and z of its vertices, ...) are gathered a
// piece at a time as they are written, never whole. Each batch costs its
// message metadata and a few words until the stream is written. The meshes
// must outlive the stream. Failures are those of mesh_to_record_batches and
// Stream-kind MeshBatchErrors: "Arrow IPC writer creation: {}" for the
// schema, "Arrow IPC write: {}" for a batch.
class MeshStream {
 public:
  explicit MeshStream(const std::vector<std::pair<uint64_t, const qvo_core::Mesh*>>& meshes);

  std::size_t size() const { return size_; }
  void write_to(ByteSink& out) const;

 private:
  struct Batch {
    const qvo_core::Mesh* mesh;
    std::string metadata;
    int64_t body_length;
  };

  std::string schema_;
  std::vector<Batch> batches_;
  std::size_t size_ = 0;
};

}  // namespace qvo_arrow
