// The meshes of an Arrow IPC stream: the writer's own form read batch by
// batch from any byte source, any other stream decoded whole and validated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model.hpp"
#include "io/arrow_batch.hpp"

namespace qvo_arrow {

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
