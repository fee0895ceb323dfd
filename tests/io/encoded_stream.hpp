// Any record batches as one Arrow IPC stream, laid out as the mesh writer
// lays out its own: the tests' way to show the readers streams of other
// shapes, and the bytes the mesh writer must match for mesh batches.
#pragma once

#include <string>

#include "io/arrow_batch.hpp"

namespace qvo_io_test {

// The batches share the field types of the first, whose schema (with its
// metadata) is the stream's. Failures are Stream-kind MeshBatchErrors.
std::string stream_of_batches(const qvo_arrow::BatchList& batches);

}  // namespace qvo_io_test
