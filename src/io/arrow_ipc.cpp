/*
 * Produces the byte frames of an Arrow IPC stream: a Schema message from nanoarrow's encoder, a
 * RecordBatch message built directly with flatcc from a precomputed body layout, and the
 * end-of-stream marker. Each message gets the continuation marker and a little-endian length, then
 * zero padding so that the prefix plus flatbuffer ends on a 64-byte boundary. Failures become
 * Stream-kind MeshBatchError through fail and expect.
 */
#include "io/arrow_ipc.hpp"

#include <cstring>

#include "io/arrow_batch.hpp"

namespace qvo_arrow::ipc {

namespace {

// An encapsulated message: continuation marker, metadata length, the
// flatbuffer and zeros up to the next 64-byte boundary.
std::string framed(const void* flatbuffer, std::size_t size) {
  // The length field counts the flatbuffer and padding but not the 8-byte prefix: a 100-byte
  // flatbuffer gives 108 padded to 128, a length of 120, and 128 bytes in all.
  const auto length = static_cast<std::size_t>(padded(static_cast<int64_t>(8 + size)) - 8);
  std::string out;
  out.reserve(8 + length);
  append_le32(out, kContinuation);
  append_le32(out, static_cast<uint32_t>(length));
  out.append(static_cast<const char*>(flatbuffer), size);
  out.resize(8 + length, '\0');
  return out;
}

}  // namespace

void append_le32(std::string& out, uint32_t v) {
  // Least significant byte first, so 1 is written as 01 00 00 00.
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

[[noreturn]] void fail(std::string_view prefix, std::string_view reason) {
  throw MeshBatchError::stream(std::string(prefix) + ": " + std::string(reason));
}

void expect(int code, std::string_view prefix, const ArrowError& error) {
  if (code == NANOARROW_OK) return;
  fail(prefix, error.message[0] != '\0' ? error.message : std::strerror(code));
}

std::string schema_message(const ArrowSchema& schema) {
  nanoarrow::ipc::UniqueEncoder encoder;
  ArrowError error{};
  expect(ArrowIpcEncoderInit(encoder.get()), kCreation, error);
  expect(ArrowIpcEncoderEncodeSchema(encoder.get(), &schema, &error), kCreation, error);
  nanoarrow::UniqueBuffer flatbuffer;
  // With encapsulate set to 0, nanoarrow returns the bare flatbuffer and framed adds the prefix
  // here.
  expect(ArrowIpcEncoderFinalizeBuffer(encoder.get(), /*encapsulate=*/0, flatbuffer.get()),
         kCreation, error);
  return framed(flatbuffer->data, static_cast<std::size_t>(flatbuffer->size_bytes));
}

std::string batch_message(int64_t rows, const BodyLayout& layout) {
  flatcc_builder_t builder;
  if (flatcc_builder_init(&builder) != 0) fail(kWrite, "flatbuffer builder initialisation");
  flatcc_builder_t* b = &builder;
  // The && chain stops at the first failing step. Message_end_as_root returns a nonzero reference
  // on success, hence the != 0 on the last step.
  const bool built =
      QVO_FB(Message_start_as_root)(b) == 0 &&
      QVO_FB(Message_version_add)(b, QVO_FB(MetadataVersion_V5)) == 0 &&
      QVO_FB(Message_header_RecordBatch_start)(b) == 0 &&
      QVO_FB(RecordBatch_length_add)(b, rows) == 0 &&
      QVO_FB(RecordBatch_nodes_create)(b, layout.nodes.data(), layout.nodes.size()) == 0 &&
      QVO_FB(RecordBatch_buffers_create)(b, layout.buffers.data(), layout.buffers.size()) == 0 &&
      QVO_FB(Message_header_RecordBatch_end)(b) == 0 &&
      QVO_FB(Message_bodyLength_add)(b, padded(layout.length)) == 0 &&
      QVO_FB(Message_end_as_root)(b) != 0;
  std::string message;
  if (built) {
    const std::size_t size = flatcc_builder_get_buffer_size(b);
    std::string flatbuffer(size, '\0');
    flatcc_builder_copy_buffer(b, flatbuffer.data(), size);
    message = framed(flatbuffer.data(), size);
  }
  // The builder is cleared on both paths, before fail throws, so its memory is released even on
  // failure.
  flatcc_builder_clear(b);
  if (!built) fail(kWrite, "flatbuffer for the record batch message");
  return message;
}

std::string end_of_stream() {
  std::string end;
  append_le32(end, kContinuation);
  append_le32(end, 0);
  return end;
}

}  // namespace qvo_arrow::ipc
