#include "io/arrow_reader.hpp"

#include <algorithm>
#include <compare>
#include <cstring>
#include <iterator>
#include <optional>
#include <type_traits>

#include "base/memory_hint.hpp"
#include "io/arrow_ipc.hpp"
#include "io/arrow_mesh.hpp"
#include "io/group_names.hpp"

namespace qvo_arrow {

using namespace ipc;

namespace {

uint32_t read_le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

int64_t read_le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return static_cast<int64_t>(v);
}

constexpr const char* kOpen = "Arrow IPC reader";
constexpr const char* kBatches = "Arrow IPC read batches";
// The most values one array of a stream may hold.
constexpr int64_t kMaxLength = INT32_MAX;

void no_free(ArrowBufferAllocator*, uint8_t*, int64_t) {}

// The messages of a stream from a byte source: each one's prefix checked,
// its metadata verified and decoded from an 8-byte-aligned copy, its body
// located. Lengths from the stream reach the decoder only once checked.
class Framer {
 public:
  // Short reads (a file that shrank) end the framing; the reader using it
  // then gives up the way it gives up on anything else it cannot read.
  struct SourceEnded {};

  Framer(ByteSource& source, uint64_t start, uint64_t end)
      : source_(source), at_(start), end_(end) {
    check(ArrowIpcDecoderInit(decoder_.get()), kOpen);
  }

  ArrowIpcDecoder* decoder() { return decoder_.get(); }
  uint64_t body_offset() const { return at_; }
  int64_t body_size() const { return decoder_->body_size_bytes; }
  void skip_body() { at_ += static_cast<uint64_t>(decoder_->body_size_bytes); }

  // Frames and verifies the next message's metadata; false at the end of
  // the stream (no bytes left, or an end-of-stream marker).
  bool next_message(const char* prefix) {
    const auto left = static_cast<int64_t>(end_ - at_);
    if (left == 0) return false;
    const auto too_short = [&](int64_t needed) {
      fail(prefix, "expected data of at least " + std::to_string(needed) + " bytes but only " +
                       std::to_string(left) + " bytes remain");
    };
    if (left < 4) too_short(8);
    // Streams before format 0.15 carry the length without the marker and
    // end with four zero bytes.
    const uint32_t first = read_u32(at_);
    if (first == 0) return false;
    int64_t prefix_size = 4;
    uint32_t length = first;
    if (first == kContinuation) {
      if (left < 8) too_short(8);
      prefix_size = 8;
      length = read_u32(at_ + 4);
    }
    if (length == 0) return false;
    if (length > uint32_t{INT32_MAX} - 8) {
      fail(prefix, "message metadata length " + std::to_string(length) + " out of range");
    }
    if (int64_t{length} > left - prefix_size) too_short(prefix_size + length);
    // The metadata is verified and decoded from an 8-byte-aligned copy with
    // the current prefix, whatever the stream's alignment and format age.
    header_.resize((8 + length + 7) / 8);
    auto* scratch = reinterpret_cast<uint8_t*>(header_.data());
    std::memcpy(scratch, &kContinuation, 4);
    std::memcpy(scratch + 4, &length, 4);
    read(at_ + static_cast<uint64_t>(prefix_size), scratch + 8, length);
    header_size_ = 8 + int64_t{length};
    at_ += static_cast<uint64_t>(prefix_size) + length;

    ArrowError error{};
    expect(ArrowIpcDecoderVerifyHeader(decoder_.get(), header_view(), &error), prefix, error);
    if (message_header() == nullptr) fail(prefix, "message without its header table");
    const int64_t body = decoder_->body_size_bytes;
    const auto rest = static_cast<int64_t>(end_ - at_);
    if (body < 0 || body > rest) {
      fail(prefix, "expected " + std::to_string(body) + " bytes of message body but " +
                       std::to_string(rest) + " remain");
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

  const void* message_header() const {
    const auto* root = reinterpret_cast<const uint8_t*>(header_.data()) + 8;
    return QVO_FB(Message_header_get)(QVO_FB(Message_as_root)(root));
  }

  QVO_FB(RecordBatch_table_t) batch_header() const {
    return static_cast<QVO_FB(RecordBatch_table_t)>(message_header());
  }

  void read(uint64_t offset, void* out, std::size_t n) {
    if (!source_.read(offset, static_cast<char*>(out), n)) throw SourceEnded{};
  }

 private:
  uint32_t read_u32(uint64_t offset) {
    uint8_t bytes[4];
    read(offset, bytes, 4);
    return read_le32(bytes);
  }

  ByteSource& source_;
  uint64_t at_;
  uint64_t end_;
  nanoarrow::ipc::UniqueDecoder decoder_;
  std::vector<uint64_t> header_;
  int64_t header_size_ = 0;
};

// The decoder takes every metadata key and value as a C string, and reads
// the tables that a field's type and dictionary encoding name without
// looking whether they are there: each must be.
void check_key_values(QVO_FB(KeyValue_vec_t) pairs) {
  const std::size_t n = QVO_FB(KeyValue_vec_len)(pairs);
  for (std::size_t i = 0; i < n; ++i) {
    const auto pair = QVO_FB(KeyValue_vec_at)(pairs, i);
    if (!QVO_FB(KeyValue_key_is_present)(pair) || !QVO_FB(KeyValue_value_is_present)(pair)) {
      fail(kOpen, "schema metadata entry without a key or a value");
    }
  }
}

// Depth is bounded by the flatbuffer verifier's nesting limit.
void check_fields(QVO_FB(Field_vec_t) fields) {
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

// The schema message, decoded into `schema` and set on the decoder.
void read_schema(Framer& framer, ArrowSchema* schema) {
  if (!framer.next_message(kOpen)) fail(kOpen, "the stream ends before its schema message");
  if (framer.message_type() != NANOARROW_IPC_MESSAGE_TYPE_SCHEMA) {
    fail(kOpen, "unexpected message type at start of input (expected Schema)");
  }
  const auto table = static_cast<QVO_FB(Schema_table_t)>(framer.message_header());
  check_key_values(QVO_FB(Schema_custom_metadata)(table));
  check_fields(QVO_FB(Schema_fields)(table));
  ArrowIpcDecoder* decoder = framer.decoder();
  ArrowError error{};
  expect(ArrowIpcDecoderDecodeHeader(decoder, framer.header_view(), &error), kOpen, error);
  expect(ArrowIpcDecoderSetEndianness(decoder, decoder->endianness), kOpen, error);
  expect(ArrowIpcDecoderDecodeSchema(decoder, schema, &error), kOpen, error);
  expect(ArrowIpcDecoderSetSchema(decoder, schema, &error), kOpen, error);
  framer.skip_body();
}

// Every batch decoded by nanoarrow and validated in full, viewing the
// stream's memory where it can.
class StreamReader {
 public:
  StreamReader(std::string_view stream, int64_t budget)
      : source_(stream),
        framer_(source_, 0, stream.size()),
        data_(reinterpret_cast<const uint8_t*>(stream.data())),
        size_(static_cast<int64_t>(stream.size())),
        budget_(budget) {
    // The stream's own memory, shared by every batch that can view it.
    ArrowBuffer view;
    ArrowBufferInit(&view);
    ArrowBufferSetAllocator(&view, ArrowBufferDeallocator(&no_free, nullptr));
    view.data = const_cast<uint8_t*>(data_);
    view.size_bytes = view.capacity_bytes = size_;
    check(ArrowSharedBufferInit(whole_.get(), &view), kOpen);
  }

  BatchList read() {
    read_schema(framer_, schema_.get());
    BatchList batches;
    while (framer_.next_message(kBatches)) {
      if (framer_.message_type() != NANOARROW_IPC_MESSAGE_TYPE_RECORD_BATCH) {
        fail(kBatches, "unexpected message type (expected RecordBatch)");
      }
      batches.push_back(read_batch());
    }
    return batches;
  }

 private:
  // Lengths from the file stay within what a mesh column can hold (and
  // what the decoder's size arithmetic can multiply without overflow).
  void check_lengths() const {
    const auto batch = framer_.batch_header();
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
    const auto buffers = QVO_FB(RecordBatch_buffers)(framer_.batch_header());
    const bool compressed = framer_.decoder()->codec != NANOARROW_IPC_COMPRESSION_TYPE_NONE;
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
    ArrowIpcDecoder* decoder = framer_.decoder();
    expect(ArrowIpcDecoderDecodeHeader(decoder, framer_.header_view(), &error), kBatches, error);
    const int64_t size = decoder->body_size_bytes;
    const uint8_t* body = data_ + framer_.body_offset();
    check_lengths();
    check_body_buffers(body, size);
    nanoarrow::UniqueBuffer shared = body_buffer(body, size);
    framer_.skip_body();

    RecordBatch batch;
    expect(ArrowIpcDecoderDecodeArrayFromShared(decoder, shared.get(), -1, batch.array.get(),
                                                NANOARROW_VALIDATION_LEVEL_FULL, &error),
           kBatches, error);
    expect(ArrowSchemaDeepCopy(schema_.get(), batch.schema.get()), kBatches, error);
    return batch;
  }

  MemorySource source_;
  Framer framer_;
  const uint8_t* data_;
  int64_t size_;
  int64_t budget_;
  nanoarrow::UniqueSchema schema_;
  nanoarrow::UniqueBuffer whole_;
};

// ---- the writer's own form, straight into meshes ----

// Whether a schema node has this format and these children's formats (a
// child "+s" with its own children given after a '/').
bool has_format(const ArrowSchema& s, std::string_view format) {
  return s.format != nullptr && format == s.format && s.dictionary == nullptr;
}

// List<Struct{N Float32}>, or List<UInt32> when n is 0.
bool is_mesh_column(const ArrowSchema& s, int64_t n) {
  if (!has_format(s, "+l") || s.n_children != 1) return false;
  const ArrowSchema& item = *s.children[0];
  if (n == 0) return has_format(item, "I") && item.n_children == 0;
  if (!has_format(item, "+s") || item.n_children != n) return false;
  for (int64_t c = 0; c < n; ++c) {
    if (!has_format(*item.children[c], "f") || item.children[c]->n_children != 0) return false;
  }
  return true;
}

// The five columns as the writer makes them: vertices, faces, normals, uvs,
// face groups.
constexpr int64_t kColumnShapes[5] = {3, 0, 3, 2, 0};
constexpr std::size_t kPlainNodes = 18;    // 1 + 1 + N per struct column, 2 per integer column
constexpr std::size_t kPlainBuffers = 33;  // 2 + 1 + 2N per struct column, 4 per integer column

bool is_mesh_schema(const ArrowSchema& s) {
  if (!has_format(s, "+s") || s.n_children != 5) return false;
  for (int c = 0; c < 5; ++c) {
    if (!is_mesh_column(*s.children[c], kColumnShapes[c])) return false;
  }
  return true;
}

// The records of N columns read a piece each (column k at k * stride), as an
// iterator: vector::insert of a range of known length fills the records in
// one loop, without push_back's check of the capacity per record.
template <std::size_t N>
struct PieceRecords {
  using iterator_category = std::random_access_iterator_tag;
  using value_type = std::array<float, N>;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = value_type;

  const float* columns;
  std::size_t stride;
  std::size_t at;

  value_type operator*() const { return (*this)[0]; }
  value_type operator[](difference_type d) const {
    value_type r;
    for (std::size_t k = 0; k < N; ++k)
      r[k] = columns[k * stride + at + static_cast<std::size_t>(d)];
    return r;
  }
  PieceRecords& operator++() { return *this += 1; }
  PieceRecords operator++(int) {
    PieceRecords before = *this;
    ++at;
    return before;
  }
  PieceRecords& operator--() { return *this -= 1; }
  PieceRecords operator--(int) {
    PieceRecords before = *this;
    --at;
    return before;
  }
  PieceRecords& operator+=(difference_type d) {
    at += static_cast<std::size_t>(d);
    return *this;
  }
  PieceRecords& operator-=(difference_type d) { return *this += -d; }
  PieceRecords operator+(difference_type d) const { return PieceRecords(*this) += d; }
  PieceRecords operator-(difference_type d) const { return PieceRecords(*this) -= d; }
  difference_type operator-(const PieceRecords& o) const {
    return static_cast<difference_type>(at) - static_cast<difference_type>(o.at);
  }
  bool operator==(const PieceRecords& o) const { return at == o.at; }
  auto operator<=>(const PieceRecords& o) const { return at <=> o.at; }
};

// Reads the batches of a stream that is exactly in the writer's form: one
// row per batch, list offsets 0 and n, every length as the writer sets it,
// no nulls, no validity bitmaps, no compression. The meshes are made as each
// batch is read, their columns read from the source a piece at a time. Any
// other form, or any defect, gives nothing: the general reader then gives
// the result or the failure it always gave.
class PlainMeshReader {
 public:
  PlainMeshReader(ByteSource& source, uint64_t start, uint64_t end) : framer_(source, start, end) {}

  std::optional<std::vector<std::pair<uint64_t, qvo_core::Mesh>>> read() {
    try {
      return read_all();
    } catch (const MeshBatchError&) {
    } catch (const Framer::SourceEnded&) {
    } catch (const NotPlain&) {
    }
    return std::nullopt;
  }

 private:
  struct NotPlain {};
  [[noreturn]] static void not_plain() { throw NotPlain{}; }
  static void require(bool plain) {
    if (!plain) not_plain();
  }

  std::vector<std::pair<uint64_t, qvo_core::Mesh>> read_all() {
    read_schema(framer_, schema_.get());
    ArrowIpcDecoder* decoder = framer_.decoder();
    require(is_mesh_schema(*schema_.get()));
    require(decoder->endianness == NANOARROW_IPC_ENDIANNESS_LITTLE);
    std::string_view text;
    require(metadata_value(*schema_.get(), kPartIndexKey, text) && parse_part_index(text, part_));
    // Every batch of a stream has the stream's schema, and so its names.
    if (metadata_value(*schema_.get(), kGroupNamesKey, text)) {
      group_names_ = detail::parse_group_names(text).value_or(std::vector<std::string>{});
    }
    std::vector<std::pair<uint64_t, qvo_core::Mesh>> meshes;
    while (framer_.next_message(kBatches)) {
      require(framer_.message_type() == NANOARROW_IPC_MESSAGE_TYPE_RECORD_BATCH);
      ArrowError error{};
      require(ArrowIpcDecoderDecodeHeader(decoder, framer_.header_view(), &error) == NANOARROW_OK);
      require(decoder->codec == NANOARROW_IPC_COMPRESSION_TYPE_NONE);
      meshes.emplace_back(part_, read_batch());
      framer_.skip_body();
    }
    return meshes;
  }

  // The next node and buffers of the batch, checked against the writer's form.
  struct Cursor {
    QVO_FB(FieldNode_vec_t) nodes;
    QVO_FB(Buffer_vec_t) buffers;
    int64_t body_size;
    std::size_t node = 0;
    std::size_t buffer = 0;

    int64_t next_node() {
      const auto n = QVO_FB(FieldNode_vec_at)(nodes, node++);
      require(QVO_FB(FieldNode_null_count)(n) == 0);
      const int64_t length = QVO_FB(FieldNode_length)(n);
      require(length >= 0 && length <= kMaxLength);
      return length;
    }
    // The offset of the next buffer, which must hold exactly `length` bytes.
    int64_t next_buffer(int64_t length) {
      const auto b = QVO_FB(Buffer_vec_at)(buffers, buffer++);
      const int64_t offset = QVO_FB(Buffer_offset)(b);
      require(QVO_FB(Buffer_length)(b) == length);
      if (length > 0) require(offset >= 0 && offset % 8 == 0 && offset <= body_size - length);
      return offset;
    }
  };

  // A one-row list: its value count.
  int64_t list(Cursor& c) {
    require(c.next_node() == 1);
    c.next_buffer(0);
    const int64_t at = c.next_buffer(8);
    int32_t offsets[2];
    framer_.read(body_ + static_cast<uint64_t>(at), offsets, sizeof offsets);
    require(offsets[0] == 0 && offsets[1] >= 0);
    return offsets[1];
  }

  // The values buffer of a Float32 or UInt32 child of `count` values.
  int64_t values(Cursor& c, int64_t count) {
    require(c.next_node() == count);
    c.next_buffer(0);
    return c.next_buffer(4 * count);
  }

  template <std::size_t N>
  std::vector<std::array<float, N>> records(Cursor& c) {
    const int64_t count = list(c);
    require(c.next_node() == count);
    c.next_buffer(0);
    uint64_t at[N];
    for (std::size_t k = 0; k < N; ++k) at[k] = body_ + static_cast<uint64_t>(values(c, count));
    std::vector<std::array<float, N>> out;
    out.reserve(static_cast<std::size_t>(count));
    qvo_core::memory::prefer_huge_pages(out.data(), out.capacity() * sizeof(out[0]));
    constexpr std::size_t kPiece = 8192;
    float* piece = scratch(N * kPiece * sizeof(float));
    for (std::size_t done = 0; done < static_cast<std::size_t>(count);) {
      const std::size_t here = std::min(kPiece, static_cast<std::size_t>(count) - done);
      for (std::size_t k = 0; k < N; ++k) {
        framer_.read(at[k] + 4 * done, piece + k * kPiece, 4 * here);
      }
      out.insert(out.end(), PieceRecords<N>{piece, kPiece, 0},
                 PieceRecords<N>{piece, kPiece, here});
      done += here;
    }
    return out;
  }

  // UInt32 values as records of `W` (trailing values that make no whole
  // record dropped, as the general reader drops them).
  template <class Record>
  std::vector<Record> integers(Cursor& c) {
    const int64_t count = list(c);
    const uint64_t at = body_ + static_cast<uint64_t>(values(c, count));
    constexpr std::size_t kWidth = sizeof(Record) / 4;
    const std::size_t records = static_cast<std::size_t>(count) / kWidth;
    std::vector<Record> out;
    out.reserve(records);
    qvo_core::memory::prefer_huge_pages(out.data(), records * sizeof(Record));
    constexpr std::size_t kPiece = 65536 / sizeof(Record);
    auto* piece = reinterpret_cast<Record*>(scratch(kPiece * sizeof(Record)));
    for (std::size_t done = 0; done < records;) {
      const std::size_t here = std::min(kPiece, records - done);
      framer_.read(at + done * sizeof(Record), piece, here * sizeof(Record));
      out.insert(out.end(), piece, piece + here);
      done += here;
    }
    return out;
  }

  qvo_core::Mesh read_batch() {
    const auto header = framer_.batch_header();
    require(QVO_FB(RecordBatch_length)(header) == 1);
    require(!QVO_FB(RecordBatch_compression_is_present)(header));
    require(flatbuffers_int64_vec_len(QVO_FB(RecordBatch_variadicBufferCounts)(header)) == 0);
    Cursor c{QVO_FB(RecordBatch_nodes)(header), QVO_FB(RecordBatch_buffers)(header),
             framer_.body_size()};
    require(QVO_FB(FieldNode_vec_len)(c.nodes) == kPlainNodes);
    require(QVO_FB(Buffer_vec_len)(c.buffers) == kPlainBuffers);
    body_ = framer_.body_offset();
    qvo_core::Mesh m;
    m.group_names = group_names_;
    m.vertices = records<3>(c);
    m.faces = integers<std::array<uint32_t, 3>>(c);
    auto normals = records<3>(c);
    if (!normals.empty()) m.normals = std::move(normals);
    auto uvs = records<2>(c);
    if (!uvs.empty()) m.uvs = std::move(uvs);
    auto groups = integers<uint32_t>(c);
    if (!groups.empty()) m.face_groups = std::move(groups);
    return m;
  }

  // Room for the pieces of columns on their way into a mesh, reused.
  float* scratch(std::size_t bytes) {
    if (scratch_.size() * sizeof(float) < bytes) scratch_.resize(bytes / sizeof(float) + 1);
    return scratch_.data();
  }

  Framer framer_;
  nanoarrow::UniqueSchema schema_;
  uint64_t part_ = 0;
  std::vector<std::string> group_names_;
  uint64_t body_ = 0;
  std::vector<float> scratch_;
};

}  // namespace

bool MemorySource::read(uint64_t offset, char* out, std::size_t n) {
  if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
  std::memcpy(out, bytes_.data() + offset, n);
  return true;
}

BatchList read_stream(std::string_view stream, int64_t decompressed_budget) {
  return StreamReader(stream, decompressed_budget).read();
}

std::optional<std::vector<std::pair<uint64_t, qvo_core::Mesh>>> read_plain_meshes(
    ByteSource& source, uint64_t start, uint64_t end) {
  return PlainMeshReader(source, start, end).read();
}

}  // namespace qvo_arrow
