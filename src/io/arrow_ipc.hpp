// The encapsulated messages of the Arrow IPC streaming format as the mesh
// stream's writer and reader share them: framing, the message flatbuffers
// and the texts of their failures. Private to qvo_arrow and its tests.
#pragma once

// clang-format off
#include <nanoarrow/nanoarrow_ipc.hpp>
#include <flatcc/flatcc_builder.h>
#include <nanoarrow/ipc/flatcc_generated.h>
// clang-format on

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The Arrow IPC flatbuffer schema's generated names.
#define QVO_FB(name) org_apache_arrow_flatbuf_##name

namespace qvo_arrow::ipc {

inline constexpr int64_t kAlignment = 64;
inline constexpr uint32_t kContinuation = 0xFFFFFFFFu;
inline constexpr const char* kCreation = "Arrow IPC writer creation";
inline constexpr const char* kWrite = "Arrow IPC write";

inline int64_t padded(int64_t n) {
  return (n + kAlignment - 1) / kAlignment * kAlignment;
}

void append_le32(std::string& out, uint32_t v);

// A Stream-kind MeshBatchError: "{prefix}: {reason}".
[[noreturn]] void fail(std::string_view prefix, std::string_view reason);
// A failed nanoarrow call: its message, or the error code's text when it set none.
void expect(int code, std::string_view prefix, const ArrowError& error);

// Where a batch's buffers go in its message body, depth first as the
// format orders them, each at a 64-byte boundary of the body.
struct BodyLayout {
  std::vector<QVO_FB(FieldNode_t)> nodes;
  std::vector<QVO_FB(Buffer_t)> buffers;
  int64_t length = 0;
};

// The Schema message of `schema` (its fields and metadata), framed.
std::string schema_message(const ArrowSchema& schema);
// The RecordBatch message of `rows` rows with the buffers where `layout`
// puts them, framed; built as nanoarrow's encoder builds it.
std::string batch_message(int64_t rows, const BodyLayout& layout);
// The end-of-stream marker: the continuation marker and a zero length.
std::string end_of_stream();

}  // namespace qvo_arrow::ipc
