// Record batches as one Arrow IPC stream in memory (the streaming format:
// schema message, record batch messages, end-of-stream marker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// The batches of a stream, each decoded and validated in full before the
// next message is looked at. Buffers are views into `stream`'s memory where
// its bodies lie 8-byte aligned, copies otherwise; `stream` must outlive the
// batches. Compressed buffers (ZSTD, LZ4) may claim at most
// `decompressed_budget` bytes together. Failures are Stream-kind
// MeshBatchErrors: "Arrow IPC reader: {}" up to the schema, "Arrow IPC read
// batches: {}" after it. The end-of-stream marker is optional.
BatchList read_stream(std::string_view stream, int64_t decompressed_budget);

}  // namespace qvo_arrow
