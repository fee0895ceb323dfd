/*
 * Builds nanoarrow columns from whole buffers (copied, left for the caller to fill, or viewing
 * caller memory) and nests them under struct and list nodes, moving the children's schemas and
 * arrays into the parent. Each leaf and nested node is finished without validation as it is made.
 * record_batch attaches the metadata and then finishes the root with nanoarrow's default
 * validation, so layout faults surface there. validated_view is the reading side: it rebuilds a
 * view from schema and array and runs full validation. Every nanoarrow return code passes through
 * check, which turns failures into std::bad_alloc or a Stream-kind error.
 */
#include "io/arrow_batch.hpp"

#include <cerrno>
#include <cstring>
#include <new>

namespace qvo_arrow {

namespace {

// Buffer 1 holds the values of a fixed-width type, so its byte size is the length times the
// element width in bytes; for example, 10 float32 values are 10 × (32 / 8) = 40 bytes.
int64_t value_bytes(ArrowType type, int64_t length) {
  ArrowLayout layout;
  ArrowLayoutInit(&layout, type);
  return length * (layout.element_size_bits[1] / 8);
}

Column empty_column(ArrowType type) {
  Column c;
  check(ArrowSchemaInitFromType(c.schema.get(), type), "schema");
  check(ArrowArrayInitFromType(c.array.get(), type), "array");
  return c;
}

// Flushes buffer pointers into the C structure; the record batch is
// validated as a whole.
void finish(Column& c) {
  check(ArrowArrayFinishBuilding(c.array.get(), NANOARROW_VALIDATION_LEVEL_NONE, nullptr), "array");
}

// A deallocator that does nothing, so releasing the array never frees the caller's memory behind a
// borrowed buffer.
void no_free(ArrowBufferAllocator*, uint8_t*, int64_t) {}

// A nested node: the format, then the children's schemas and arrays moved in.
void adopt_children(Column& parent, std::vector<Column>& children) {
  // The parent allocates its child slots first; each child's schema and array is then moved into
  // the matching slot, leaving the vector's columns emptied.
  const auto n = static_cast<int64_t>(children.size());
  check(ArrowSchemaAllocateChildren(parent.schema.get(), n), "schema");
  check(ArrowArrayAllocateChildren(parent.array.get(), n), "array");
  for (int64_t i = 0; i < n; ++i) {
    children[i].schema.move(parent.schema->children[i]);
    children[i].array.move(parent.array->children[i]);
  }
}

// Only the format string is set here; names come from named, and children come from
// adopt_children.
Column nested(const char* format, ArrowType type) {
  Column c;
  ArrowSchemaInit(c.schema.get());
  check(ArrowSchemaSetFormat(c.schema.get(), format), "schema");
  check(ArrowArrayInitFromType(c.array.get(), type), "array");
  return c;
}

}  // namespace

MeshBatchError MeshBatchError::malformed(std::string_view text) {
  return MeshBatchError(Kind::Malformed, "", text);
}
MeshBatchError MeshBatchError::capacity(std::string_view text) {
  return MeshBatchError(Kind::Capacity, "", text);
}
MeshBatchError MeshBatchError::stream(std::string_view text) {
  return MeshBatchError(Kind::Stream, "", text);
}

// A null or empty reason falls back to strerror(code), so a message is always produced.
void check(int code, std::string_view what, const char* reason) {
  if (code == NANOARROW_OK) return;
  if (code == ENOMEM) throw std::bad_alloc();
  std::string text(what);
  text += ": ";
  text += reason && *reason ? reason : std::strerror(code);
  throw MeshBatchError::stream(text);
}

Column values(ArrowType type, const void* data, int64_t length) {
  Column c = empty_column(type);
  // With a length of 0 nothing is appended, and the values buffer stays empty.
  if (length > 0) {
    check(ArrowBufferAppend(ArrowArrayBuffer(c.array.get(), 1), data, value_bytes(type, length)),
          "array");
  }
  c.array->length = length;
  finish(c);
  return c;
}

Column uninitialized_values(ArrowType type, int64_t length) {
  Column c = empty_column(type);
  // The buffer is sized (shrink_to_fit 0) but its bytes are not set; mutable_values gives the
  // caller the pointer to write them.
  check(ArrowBufferResize(ArrowArrayBuffer(c.array.get(), 1), value_bytes(type, length), 0),
        "array");
  c.array->length = length;
  finish(c);
  return c;
}

Column borrowed_values(ArrowType type, const void* data, int64_t length) {
  // An empty buffer must stay ours: finishing a batch gives it an allocation.
  if (length == 0) return values(type, nullptr, 0);
  Column c = empty_column(type);
  ArrowBuffer view;
  ArrowBufferInit(&view);
  // Size and capacity both equal the byte count, so the view never grows. ArrowArraySetBuffer
  // moves the view into slot 1, and no_free later leaves the memory alone.
  ArrowBufferSetAllocator(&view, ArrowBufferDeallocator(&no_free, nullptr));
  view.data = static_cast<uint8_t*>(const_cast<void*>(data));
  view.size_bytes = view.capacity_bytes = value_bytes(type, length);
  check(ArrowArraySetBuffer(c.array.get(), 1, &view), "array");
  c.array->length = length;
  finish(c);
  return c;
}

Column named(std::string_view name, Column column, bool nullable) {
  // The std::string temporary gives the C call a null-terminated copy that lives until the end of
  // the statement.
  check(ArrowSchemaSetName(column.schema.get(), std::string(name).c_str()), "schema");
  if (nullable) {
    column.schema->flags |= ARROW_FLAG_NULLABLE;
  } else {
    column.schema->flags &= ~int64_t{ARROW_FLAG_NULLABLE};
  }
  return column;
}

Column structure(std::vector<Column> children, int64_t length) {
  Column c = nested("+s", NANOARROW_TYPE_STRUCT);
  // An explicit non-negative length wins; otherwise the first child's length is used, or 0 when
  // there are no children (structure({}) has 0 rows).
  c.array->length = length >= 0 ? length : children.empty() ? 0 : children.front().array->length;
  adopt_children(c, children);
  finish(c);
  return c;
}

Column list(Column items, const std::vector<int64_t>& offsets, ArrowType type) {
  const bool large = type == NANOARROW_TYPE_LARGE_LIST;
  Column c = nested(large ? "+L" : "+l", type);
  ArrowBuffer* out = ArrowArrayBuffer(c.array.get(), 1);
  // A regular List narrows each offset to int32, while a LargeList keeps int64.
  for (const int64_t offset : offsets) {
    check(large ? ArrowBufferAppendInt64(out, offset)
                : ArrowBufferAppendInt32(out, static_cast<int32_t>(offset)),
          "array");
  }
  // The offsets carry one more entry than there are rows: {0, 3, 5} gives 2 rows, of 3 and 2
  // items.
  c.array->length = offsets.empty() ? 0 : static_cast<int64_t>(offsets.size()) - 1;
  std::vector<Column> item;
  item.push_back(named("item", std::move(items), false));
  adopt_children(c, item);
  finish(c);
  return c;
}

RecordBatch record_batch(std::vector<Column> columns, const Metadata& metadata) {
  // No length is passed, so the batch's row count is the first column's.
  RecordBatch batch = structure(std::move(columns));
  if (!metadata.empty()) {
    nanoarrow::UniqueBuffer text;
    check(ArrowMetadataBuilderInit(text.get(), nullptr), "schema metadata");
    for (const auto& [key, value] : metadata) {
      check(ArrowMetadataBuilderAppend(text.get(), {key.data(), static_cast<int64_t>(key.size())},
                                       {value.data(), static_cast<int64_t>(value.size())}),
            "schema metadata");
    }
    // The builder's buffer holds the binary-encoded metadata, which the schema copies from this
    // pointer.
    check(ArrowSchemaSetMetadata(batch.schema.get(), reinterpret_cast<const char*>(text->data)),
          "schema metadata");
  }
  ArrowError error{};
  // The only validating finish in the build path; the reason passed to check is nanoarrow's error
  // message.
  check(ArrowArrayFinishBuildingDefault(batch.array.get(), &error), "record batch", error.message);
  return batch;
}

nanoarrow::UniqueArrayView validated_view(const RecordBatch& batch) {
  nanoarrow::UniqueArrayView view;
  ArrowError error{};
  if (ArrowArrayViewInitFromSchema(view.get(), batch.schema.get(), &error) != NANOARROW_OK ||
      ArrowArrayViewSetArray(view.get(), batch.array.get(), &error) != NANOARROW_OK ||
      ArrowArrayViewValidate(view.get(), NANOARROW_VALIDATION_LEVEL_FULL, &error) != NANOARROW_OK) {
    throw MeshBatchError::malformed(std::string("invalid batch: ") + error.message);
  }
  return view;
}

bool metadata_value(const ArrowSchema& schema, std::string_view key, std::string_view& out) {
  // The size stays -1 when the key is absent, and that is reported as false, just like a failed
  // lookup.
  ArrowStringView value{nullptr, -1};
  if (ArrowMetadataGetValue(schema.metadata, {key.data(), static_cast<int64_t>(key.size())},
                            &value) != NANOARROW_OK ||
      value.size_bytes < 0) {
    return false;
  }
  out = std::string_view(value.data, static_cast<std::size_t>(value.size_bytes));
  return true;
}

}  // namespace qvo_arrow
