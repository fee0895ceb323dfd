#include "io/arrow_stream.hpp"

#include <algorithm>

// clang-format off
#include <nanoarrow/nanoarrow_ipc.hpp>
#include <flatcc/flatcc_builder.h>
#include <nanoarrow/ipc/flatcc_generated.h>
// clang-format on

#include <cstring>
#include <type_traits>

#include "base/memory_hint.hpp"

// The Arrow IPC flatbuffer schema's generated names.
#define QVO_FB(name) org_apache_arrow_flatbuf_##name

namespace qvo_arrow {

namespace {

constexpr int64_t kAlignment = 64;
constexpr uint32_t kContinuation = 0xFFFFFFFFu;

int64_t padded(int64_t n) {
  return (n + kAlignment - 1) / kAlignment * kAlignment;
}

void append_le32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

uint32_t read_le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

int64_t read_le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return static_cast<int64_t>(v);
}

[[noreturn]] void fail(std::string_view prefix, std::string_view reason) {
  throw MeshBatchError::stream(std::string(prefix) + ": " + std::string(reason));
}

// A failed nanoarrow call: its message, or the error code's text when it set none.
void expect(int code, std::string_view prefix, const ArrowError& error) {
  if (code == NANOARROW_OK) return;
  fail(prefix, error.message[0] != '\0' ? error.message : std::strerror(code));
}

// ---- writing ----

constexpr const char* kCreation = "Arrow IPC writer creation";
constexpr const char* kWrite = "Arrow IPC write";

// An encapsulated message: continuation marker, metadata length, the
// flatbuffer and zeros up to the next 64-byte boundary.
std::string framed(const void* flatbuffer, std::size_t size) {
  const auto length = static_cast<std::size_t>(padded(static_cast<int64_t>(8 + size)) - 8);
  std::string out;
  out.reserve(8 + length);
  append_le32(out, kContinuation);
  append_le32(out, static_cast<uint32_t>(length));
  out.append(static_cast<const char*>(flatbuffer), size);
  out.resize(8 + length, '\0');
  return out;
}

std::string schema_message(const ArrowSchema& schema) {
  nanoarrow::ipc::UniqueEncoder encoder;
  ArrowError error{};
  expect(ArrowIpcEncoderInit(encoder.get()), kCreation, error);
  expect(ArrowIpcEncoderEncodeSchema(encoder.get(), &schema, &error), kCreation, error);
  nanoarrow::UniqueBuffer flatbuffer;
  expect(ArrowIpcEncoderFinalizeBuffer(encoder.get(), /*encapsulate=*/0, flatbuffer.get()),
         kCreation, error);
  return framed(flatbuffer->data, static_cast<std::size_t>(flatbuffer->size_bytes));
}

// Where a batch's buffers go in its message body, depth first as the
// format orders them, each at a 64-byte boundary of the body.
struct BodyLayout {
  std::vector<QVO_FB(FieldNode_t)> nodes;
  std::vector<QVO_FB(Buffer_t)> buffers;
  int64_t length = 0;
};

template <class Piece>
void lay_out(const ArrowArrayView& parent, BodyLayout& layout, std::vector<Piece>& pieces) {
  for (int64_t c = 0; c < parent.n_children; ++c) {
    const ArrowArrayView& child = *parent.children[c];
    if (child.offset != 0) fail(kWrite, "cannot encode arrays with nonzero offset");
    if (child.dictionary != nullptr) fail(kWrite, "cannot encode dictionary arrays");
    const int64_t nulls =
        child.null_count >= 0 ? child.null_count : ArrowArrayViewComputeNullCount(&child);
    layout.nodes.push_back({child.length, nulls});
    for (int64_t b = 0; b < child.array->n_buffers; ++b) {
      const ArrowBufferView& data = child.buffer_views[b];
      const int64_t offset = padded(layout.length);
      layout.buffers.push_back({offset, data.size_bytes});
      if (data.size_bytes > 0) pieces.push_back({data.data.data, offset, data.size_bytes});
      layout.length = offset + data.size_bytes;
    }
    lay_out(child, layout, pieces);
  }
}

// The RecordBatch message's flatbuffer, built as nanoarrow's encoder builds
// it but with the buffers where `layout` puts them.
std::string batch_message(int64_t rows, const BodyLayout& layout) {
  flatcc_builder_t builder;
  if (flatcc_builder_init(&builder) != 0) fail(kWrite, "flatbuffer builder initialisation");
  flatcc_builder_t* b = &builder;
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
  flatcc_builder_clear(b);
  if (!built) fail(kWrite, "flatbuffer for the record batch message");
  return message;
}

}  // namespace

EncodedStream::EncodedStream(const BatchList& batches) {
  if (batches.empty()) return;
  messages_.push_back({schema_message(*batches.front().schema.get()), {}, 0});
  for (const RecordBatch& batch : batches) {
    nanoarrow::UniqueArrayView view;
    ArrowError error{};
    expect(ArrowArrayViewInitFromSchema(view.get(), batch.schema.get(), &error), kWrite, error);
    expect(ArrowArrayViewSetArray(view.get(), batch.array.get(), &error), kWrite, error);
    if (view->storage_type != NANOARROW_TYPE_STRUCT || view->offset != 0) {
      fail(kWrite, "a record batch is an unsliced struct array");
    }
    Message message;
    BodyLayout layout;
    lay_out(*view.get(), layout, message.body);
    message.metadata = batch_message(view->length, layout);
    message.body_length = padded(layout.length);
    messages_.push_back(std::move(message));
  }
  for (const Message& m : messages_) size_ += m.metadata.size() + m.body_length;
  size_ += 8;  // the end-of-stream marker
}

void EncodedStream::append_to(std::string& out) const {
  write_to([&out](std::string_view piece) { out.append(piece); });
}

void EncodedStream::write_to(const std::function<void(std::string_view)>& emit) const {
  static constexpr char kZeros[64] = {};
  const auto zeros = [&](int64_t n) {
    for (; n > 0; n -= static_cast<int64_t>(sizeof kZeros)) {
      emit({kZeros, static_cast<std::size_t>(std::min<int64_t>(n, sizeof kZeros))});
    }
  };
  for (const Message& m : messages_) {
    emit(m.metadata);
    // Pieces come in body order: each byte is written once, padding as zeros.
    int64_t written = 0;
    for (const Piece& piece : m.body) {
      zeros(piece.offset - written);
      emit({static_cast<const char*>(piece.data), static_cast<std::size_t>(piece.length)});
      written = piece.offset + piece.length;
    }
    zeros(m.body_length - written);
  }
  if (messages_.empty()) return;
  std::string end;
  append_le32(end, kContinuation);
  append_le32(end, 0);
  emit(end);
}

namespace {

// ---- reading ----

constexpr const char* kOpen = "Arrow IPC reader";
constexpr const char* kBatches = "Arrow IPC read batches";
// The most values one array of a stream may hold.
constexpr int64_t kMaxLength = INT32_MAX;

void no_free(ArrowBufferAllocator*, uint8_t*, int64_t) {}

class StreamReader {
 public:
  StreamReader(std::string_view stream, int64_t budget)
      : data_(reinterpret_cast<const uint8_t*>(stream.data())),
        size_(static_cast<int64_t>(stream.size())),
        budget_(budget) {
    check(ArrowIpcDecoderInit(decoder_.get()), kOpen);
    // The stream's own memory, shared by every batch that can view it.
    ArrowBuffer view;
    ArrowBufferInit(&view);
    ArrowBufferSetAllocator(&view, ArrowBufferDeallocator(&no_free, nullptr));
    view.data = const_cast<uint8_t*>(data_);
    view.size_bytes = view.capacity_bytes = size_;
    check(ArrowSharedBufferInit(whole_.get(), &view), kOpen);
  }

  BatchList read() {
    read_schema();
    BatchList batches;
    while (next_message(kBatches)) {
      if (message_type() != NANOARROW_IPC_MESSAGE_TYPE_RECORD_BATCH) {
        fail(kBatches, "unexpected message type (expected RecordBatch)");
      }
      batches.push_back(read_batch());
    }
    return batches;
  }

 private:
  void read_schema() {
    if (!next_message(kOpen)) fail(kOpen, "the stream ends before its schema message");
    if (message_type() != NANOARROW_IPC_MESSAGE_TYPE_SCHEMA) {
      fail(kOpen, "unexpected message type at start of input (expected Schema)");
    }
    check_schema_tables();
    ArrowError error{};
    expect(ArrowIpcDecoderDecodeHeader(decoder_.get(), header_view(), &error), kOpen, error);
    expect(ArrowIpcDecoderSetEndianness(decoder_.get(), decoder_->endianness), kOpen, error);
    expect(ArrowIpcDecoderDecodeSchema(decoder_.get(), schema_.get(), &error), kOpen, error);
    expect(ArrowIpcDecoderSetSchema(decoder_.get(), schema_.get(), &error), kOpen, error);
    skip_body();
  }

  // Frames and verifies the next message's metadata; false at the end of
  // the stream (no bytes left, or an end-of-stream marker). The prefix is
  // checked here so that no length from the file reaches the decoder unchecked.
  bool next_message(const char* prefix) {
    const int64_t left = size_ - at_;
    if (left == 0) return false;
    const auto too_short = [&](int64_t needed) {
      fail(prefix, "expected data of at least " + std::to_string(needed) + " bytes but only " +
                       std::to_string(left) + " bytes remain");
    };
    if (left < 4) too_short(8);
    // Streams before format 0.15 carry the length without the marker and
    // end with four zero bytes.
    const uint32_t first = read_le32(data_ + at_);
    if (first == 0) return false;
    int64_t prefix_size = 4;
    uint32_t length = first;
    if (first == kContinuation) {
      if (left < 8) too_short(8);
      prefix_size = 8;
      length = read_le32(data_ + at_ + 4);
    }
    if (length == 0) return false;
    if (length > uint32_t{INT32_MAX} - 8) {
      fail(prefix, "message metadata length " + std::to_string(length) + " out of range");
    }
    if (int64_t{length} > left - prefix_size) too_short(prefix_size + length);
    // The metadata is verified and decoded from an 8-byte-aligned copy with
    // the current prefix, whatever the stream's alignment and format age.
    header_.assign((8 + length + 7) / 8, 0);
    auto* scratch = reinterpret_cast<uint8_t*>(header_.data());
    std::memcpy(scratch, &kContinuation, 4);
    std::memcpy(scratch + 4, &length, 4);
    std::memcpy(scratch + 8, data_ + at_ + prefix_size, length);
    header_size_ = 8 + int64_t{length};
    at_ += prefix_size + length;

    ArrowError error{};
    expect(ArrowIpcDecoderVerifyHeader(decoder_.get(), header_view(), &error), prefix, error);
    if (message_header() == nullptr) fail(prefix, "message without its header table");
    const int64_t body = decoder_->body_size_bytes;
    if (body < 0 || body > size_ - at_) {
      fail(prefix, "expected " + std::to_string(body) + " bytes of message body but " +
                       std::to_string(size_ - at_) + " remain");
    }
    return true;
  }

  // The header's type as the file gives it: any number, which C++ may not
  // load as the enum.
  std::underlying_type_t<ArrowIpcMessageType> message_type() const {
    std::underlying_type_t<ArrowIpcMessageType> type;
    std::memcpy(&type, &decoder_->message_type, sizeof type);
    return type;
  }

  ArrowBufferView header_view() const {
    ArrowBufferView view;
    view.data.data = header_.data();
    view.size_bytes = header_size_;
    return view;
  }

  void skip_body() { at_ += decoder_->body_size_bytes; }

  // The decoder takes every metadata key and value as a C string, and reads
  // the tables that a field's type and dictionary encoding name without
  // looking whether they are there: each must be.
  static void check_key_values(QVO_FB(KeyValue_vec_t) pairs) {
    const std::size_t n = QVO_FB(KeyValue_vec_len)(pairs);
    for (std::size_t i = 0; i < n; ++i) {
      const auto pair = QVO_FB(KeyValue_vec_at)(pairs, i);
      if (!QVO_FB(KeyValue_key_is_present)(pair) || !QVO_FB(KeyValue_value_is_present)(pair)) {
        fail(kOpen, "schema metadata entry without a key or a value");
      }
    }
  }

  // Depth is bounded by the flatbuffer verifier's nesting limit.
  static void check_fields(QVO_FB(Field_vec_t) fields) {
    const std::size_t n = QVO_FB(Field_vec_len)(fields);
    for (std::size_t i = 0; i < n; ++i) {
      const auto field = QVO_FB(Field_vec_at)(fields, i);
      if (QVO_FB(Field_type_type)(field) != QVO_FB(Type_NONE) &&
          QVO_FB(Field_type_get)(field) == nullptr) {
        fail(kOpen, "field type without its table");
      }
      if (QVO_FB(Field_dictionary_is_present)(field) &&
          !QVO_FB(DictionaryEncoding_indexType_is_present)(QVO_FB(Field_dictionary)(field))) {
        fail(kOpen, "dictionary encoding without an index type");
      }
      check_key_values(QVO_FB(Field_custom_metadata)(field));
      check_fields(QVO_FB(Field_children)(field));
    }
  }

  const void* message_header() const {
    const auto* root = reinterpret_cast<const uint8_t*>(header_.data()) + 8;
    return QVO_FB(Message_header_get)(QVO_FB(Message_as_root)(root));
  }

  void check_schema_tables() const {
    const auto schema = static_cast<QVO_FB(Schema_table_t)>(message_header());
    check_key_values(QVO_FB(Schema_custom_metadata)(schema));
    check_fields(QVO_FB(Schema_fields)(schema));
  }

  QVO_FB(RecordBatch_table_t) batch_header() const {
    return static_cast<QVO_FB(RecordBatch_table_t)>(message_header());
  }

  // Lengths from the file stay within what a mesh column can hold (and
  // what the decoder's size arithmetic can multiply without overflow).
  void check_lengths() const {
    const auto batch = batch_header();
    const auto limit = [](int64_t v) { return v >= 0 && v <= kMaxLength; };
    if (!limit(QVO_FB(RecordBatch_length)(batch)))
      fail(kBatches, "record batch length out of range");
    const auto nodes = QVO_FB(RecordBatch_nodes)(batch);
    const std::size_t n = QVO_FB(FieldNode_vec_len)(nodes);
    for (std::size_t i = 0; i < n; ++i) {
      const auto node = QVO_FB(FieldNode_vec_at)(nodes, i);
      if (!limit(QVO_FB(FieldNode_length)(node)) || !limit(QVO_FB(FieldNode_null_count)(node))) {
        fail(kBatches, "field node " + std::to_string(i) + " holds more than " +
                           std::to_string(kMaxLength) + " values");
      }
    }
  }

  // Every buffer lies inside the body and starts 8-byte aligned in it, as
  // the format writes them, so that values are read in place; compressed
  // buffers, which start with their decompressed size that the decoder
  // allocates, claim no more than the budget together.
  void check_body_buffers(const uint8_t* body, int64_t body_size) {
    const auto buffers = QVO_FB(RecordBatch_buffers)(batch_header());
    const bool compressed = decoder_->codec != NANOARROW_IPC_COMPRESSION_TYPE_NONE;
    const std::size_t n = QVO_FB(Buffer_vec_len)(buffers);
    for (std::size_t i = 0; i < n; ++i) {
      const auto buffer = QVO_FB(Buffer_vec_at)(buffers, i);
      const int64_t offset = QVO_FB(Buffer_offset)(buffer);
      const int64_t length = QVO_FB(Buffer_length)(buffer);
      if (length == 0) continue;
      if (length < 0 || offset < 0 || offset > body_size || length > body_size - offset) {
        fail(kBatches, "buffer " + std::to_string(i) + " of " + std::to_string(length) +
                           " bytes at offset " + std::to_string(offset) +
                           " lies outside the message body of " + std::to_string(body_size) +
                           " bytes");
      }
      if (offset % 8 != 0) {
        fail(kBatches, "buffer " + std::to_string(i) + " at body offset " + std::to_string(offset) +
                           " is not 8-byte aligned");
      }
      if (!compressed || length < 8) continue;
      const int64_t claim = read_le64(body + offset);
      if (claim <= 0) continue;
      if (claim > budget_) {
        fail(kBatches, "allocation of " + std::to_string(claim) +
                           " bytes exceeds what the stream's size can account for");
      }
      budget_ -= claim;
    }
  }

  // The message body as a shared buffer: a view into the stream when it
  // lies 8-byte aligned, an aligned copy otherwise.
  nanoarrow::UniqueBuffer body_buffer(const uint8_t* body, int64_t size) {
    nanoarrow::UniqueBuffer out;
    if (reinterpret_cast<uintptr_t>(body) % 8 == 0) {
      check(ArrowSharedBufferClone(whole_.get(), out.get()), kBatches);
      out->data += body - data_;
      out->size_bytes = size;
      return out;
    }
    nanoarrow::UniqueBuffer copy;
    check(ArrowBufferReserve(copy.get(), size), kBatches);
    qvo_core::memory::prefer_huge_pages(copy->data, static_cast<std::size_t>(size));
    ArrowBufferAppendUnsafe(copy.get(), body, size);
    check(ArrowSharedBufferInit(out.get(), copy.get()), kBatches);
    return out;
  }

  RecordBatch read_batch() {
    ArrowError error{};
    expect(ArrowIpcDecoderDecodeHeader(decoder_.get(), header_view(), &error), kBatches, error);
    const int64_t size = decoder_->body_size_bytes;
    const uint8_t* body = data_ + at_;
    check_lengths();
    check_body_buffers(body, size);
    nanoarrow::UniqueBuffer shared = body_buffer(body, size);
    at_ += size;

    RecordBatch batch;
    expect(ArrowIpcDecoderDecodeArrayFromShared(decoder_.get(), shared.get(), -1, batch.array.get(),
                                                NANOARROW_VALIDATION_LEVEL_FULL, &error),
           kBatches, error);
    expect(ArrowSchemaDeepCopy(schema_.get(), batch.schema.get()), kBatches, error);
    return batch;
  }

  const uint8_t* data_;
  int64_t size_;
  int64_t budget_;
  int64_t at_ = 0;
  nanoarrow::ipc::UniqueDecoder decoder_;
  nanoarrow::UniqueSchema schema_;
  nanoarrow::UniqueBuffer whole_;
  std::vector<uint64_t> header_;
  int64_t header_size_ = 0;
};

}  // namespace

BatchList read_stream(std::string_view stream, int64_t decompressed_budget) {
  return StreamReader(stream, decompressed_budget).read();
}

}  // namespace qvo_arrow
