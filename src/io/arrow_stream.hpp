// Record batches as one Arrow IPC stream in memory (the streaming format:
// schema message, record batch messages, end-of-stream marker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.hpp"
#include "io/arrow_batch.hpp"

namespace qvo_arrow {

// The stream of `batches`, which share the field types of the first, whose
// schema (with its metadata) is the stream's: metadata version V5,
// continuation markers, every message's metadata and every body buffer
// padded to 64 bytes, no compression. Encoding copies no buffer; the batches
// must outlive the encoded stream. Failures are Stream-kind MeshBatchErrors:
// "Arrow IPC writer creation: {}" for the schema, "Arrow IPC write: {}" for a
// batch.
class EncodedStream {
 public:
  explicit EncodedStream(const BatchList& batches);

  std::size_t size() const { return size_; }
  void append_to(std::string& out) const;
  // The stream's bytes in order, as consecutive pieces (message metadata,
  // body buffers read where the batches hold them, zero padding), so that a
  // file can be written without the stream ever being whole in memory.
  void write_to(const std::function<void(std::string_view)>& emit) const;

 private:
  struct Piece {
    const void* data;
    int64_t offset;
    int64_t length;
  };
  struct Message {
    std::string metadata;
    std::vector<Piece> body;
    int64_t body_length = 0;
  };

  std::vector<Message> messages_;
  std::size_t size_ = 0;
};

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

// Where a stream's bytes come from: exactly `n` bytes from `offset`, or
// false when the source has fewer (a file that shrank while it was read).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool read(uint64_t offset, char* out, std::size_t n) = 0;
};

// Bytes in memory as a source.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  bool read(uint64_t offset, char* out, std::size_t n) override;

 private:
  std::string_view bytes_;
};

// The stream of mesh_to_record_batches(meshes), byte for byte, made from the
// meshes themselves: no Arrow array is built, and the columns a mesh does
// not hold as they stand (the x, y and z of its vertices, ...) are gathered a
// piece at a time as they are written, never whole. Each batch costs its
// message metadata and a few words until the stream is written. The meshes
// must outlive the stream. Failures are those of mesh_to_record_batches and
// EncodedStream.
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

// The batches of a stream, each decoded and validated in full before the
// next message is looked at. Buffers are views into `stream`'s memory where
// its bodies lie 8-byte aligned, copies otherwise; `stream` must outlive the
// batches. Compressed buffers (ZSTD, LZ4) may claim at most
// `decompressed_budget` bytes together. Failures are Stream-kind
// MeshBatchErrors: "Arrow IPC reader: {}" up to the schema, "Arrow IPC read
// batches: {}" after it. The end-of-stream marker is optional.
BatchList read_stream(std::string_view stream, int64_t decompressed_budget);

// The meshes of the stream at [start, end) of `source`, as
// record_batches_to_meshes(read_stream(...)) gives them, when the stream is
// exactly in the form MeshStream writes (the mesh schema, one row per batch,
// lists from offset 0, no nulls, no bitmaps, no compression): read batch by
// batch, each mesh's columns a piece at a time, with nothing of the stream
// held whole. Nothing for any other stream, well-formed or not, and when the
// source ends early: the general reader then gives the result or the failure.
std::optional<std::vector<std::pair<uint64_t, qvo_core::Mesh>>> read_plain_meshes(
    ByteSource& source, uint64_t start, uint64_t end);

}  // namespace qvo_arrow
