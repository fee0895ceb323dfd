// Arrow columns and record batches on nanoarrow, assembled from whole
// buffers: the batches the mesh writer makes and any other shape a reader
// must be shown.
#pragma once

#include <nanoarrow/nanoarrow.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace qvo_arrow {

enum class MeshBatchErrorKind { Malformed, Capacity, Stream };

class MeshBatchError : public qvo_core::KindError<MeshBatchErrorKind> {
 public:
  // A batch that does not have the mesh layout; the text names what was expected.
  static MeshBatchError malformed(std::string_view text);
  // A list column holding more values than 32-bit offsets can address.
  static MeshBatchError capacity(std::string_view text);
  // An IPC stream that cannot be written or read: the step's prefix and the reason.
  static MeshBatchError stream(std::string_view text);

 private:
  using KindError::KindError;
};

// An array and the schema node that types it. A record batch is the struct
// column of its fields, with the schema metadata on the root node.
struct Column {
  nanoarrow::UniqueSchema schema;
  nanoarrow::UniqueArray array;
};
using RecordBatch = Column;
using BatchList = std::vector<RecordBatch>;
using Metadata = std::vector<std::pair<std::string, std::string>>;

// Turns a failed nanoarrow call into an exception: std::bad_alloc for
// ENOMEM, else a Stream-kind MeshBatchError naming `what` and the reason.
void check(int code, std::string_view what, const char* reason = nullptr);

// `length` fixed-width values of `type` copied from `data`.
Column values(ArrowType type, const void* data, int64_t length);
// `length` fixed-width values of `type`, left for the caller to fill
// through mutable_values.
Column uninitialized_values(ArrowType type, int64_t length);
// `length` values of `type` viewing memory that the caller keeps alive and
// unchanged while the column is in use.
Column borrowed_values(ArrowType type, const void* data, int64_t length);
template <class T>
T* mutable_values(Column& column) {
  return reinterpret_cast<T*>(ArrowArrayBuffer(column.array.get(), 1)->data);
}

// The column under a field name, nullable or not.
Column named(std::string_view name, Column column, bool nullable);
// Named children of equal length (`length` rows when there are none).
Column structure(std::vector<Column> children, int64_t length = -1);
// A List (or LargeList) column of `offsets.size() - 1` rows over `items`,
// whose field becomes the element field "item", not nullable.
Column list(Column items, const std::vector<int64_t>& offsets,
            ArrowType type = NANOARROW_TYPE_LIST);

// The columns, already named, as one batch with its schema metadata (none
// when `metadata` is empty); its row count is that of the first column.
RecordBatch record_batch(std::vector<Column> columns, const Metadata& metadata);

// A view of the batch's arrays that passed nanoarrow's full validation;
// otherwise throws a Malformed-kind MeshBatchError with the reason.
nanoarrow::UniqueArrayView validated_view(const RecordBatch& batch);

// The value of `key` in a schema's metadata, if present.
bool metadata_value(const ArrowSchema& schema, std::string_view key, std::string_view& out);

}  // namespace qvo_arrow
