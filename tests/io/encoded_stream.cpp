/*
 * Turns record batches into one Arrow IPC stream held in a string. stream_of_batches writes the
 * first batch's schema message, one batch message and body per batch, then the end-of-stream
 * marker. For each batch, append_batch views it through nanoarrow, and lay_out walks its columns
 * once, filling the BodyLayout that batch_message describes and the list of byte pieces. The
 * header and the body both come from that single walk.
 */
#include "encoded_stream.hpp"

#include <algorithm>

#include "io/arrow_ipc.hpp"

namespace qvo_io_test {

namespace {

using namespace qvo_arrow::ipc;

// One body buffer's bytes and where they go in the body.
struct Piece {
  // Points into the batch's own buffer, so it is only good while that batch is alive.
  const void* data;
  int64_t offset;
  int64_t length;
};

// Depth first as the format orders them, each buffer at a 64-byte boundary
// of the body.
void lay_out(const ArrowArrayView& parent, BodyLayout& layout, std::vector<Piece>& pieces) {
  for (int64_t c = 0; c < parent.n_children; ++c) {
    const ArrowArrayView& child = *parent.children[c];
    // Buffers are copied whole from their first byte, so a slice offset would not be kept in the
    // body.
    if (child.offset != 0) fail(kWrite, "cannot encode arrays with nonzero offset");
    if (child.dictionary != nullptr) fail(kWrite, "cannot encode dictionary arrays");
    const int64_t nulls =
        child.null_count >= 0 ? child.null_count : ArrowArrayViewComputeNullCount(&child);
    layout.nodes.push_back({child.length, nulls});
    for (int64_t b = 0; b < child.array->n_buffers; ++b) {
      const ArrowBufferView& data = child.buffer_views[b];
      const int64_t offset = padded(layout.length);
      layout.buffers.push_back({offset, data.size_bytes});
      // An empty buffer still gets a layout entry but no piece. Example: a length of 10 pads to
      // offset 64, and a 12-byte buffer then brings the length to 76.
      if (data.size_bytes > 0) pieces.push_back({data.data.data, offset, data.size_bytes});
      layout.length = offset + data.size_bytes;
    }
    // Children follow their parent's own buffers, which gives the depth-first order.
    lay_out(child, layout, pieces);
  }
}

void append_batch(std::string& out, const qvo_arrow::RecordBatch& batch) {
  nanoarrow::UniqueArrayView view;
  ArrowError error{};
  expect(ArrowArrayViewInitFromSchema(view.get(), batch.schema.get(), &error), kWrite, error);
  expect(ArrowArrayViewSetArray(view.get(), batch.array.get(), &error), kWrite, error);
  if (view->storage_type != NANOARROW_TYPE_STRUCT || view->offset != 0) {
    fail(kWrite, "a record batch is an unsliced struct array");
  }
  BodyLayout layout;
  std::vector<Piece> pieces;
  lay_out(*view.get(), layout, pieces);
  out += batch_message(view->length, layout);
  // Pieces come in body order; the padding between them is zeros.
  const std::size_t body = out.size();
  for (const Piece& piece : pieces) {
    // Piece offsets only grow, so this resize only adds zero padding before the piece.
    out.resize(body + static_cast<std::size_t>(piece.offset), '\0');
    out.append(static_cast<const char*>(piece.data), static_cast<std::size_t>(piece.length));
  }
  // The body ends padded too, even when its last buffers are empty.
  out.resize(body + static_cast<std::size_t>(padded(layout.length)), '\0');
}

}  // namespace

std::string stream_of_batches(const qvo_arrow::BatchList& batches) {
  std::string out;
  // No batches give an empty string, with neither a schema nor an end marker.
  if (batches.empty()) return out;
  out += schema_message(*batches.front().schema.get());
  for (const auto& batch : batches) append_batch(out, batch);
  out += end_of_stream();
  return out;
}

}  // namespace qvo_io_test
