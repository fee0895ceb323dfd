// The text of a large row array cut into pieces that helper threads format
// while the calling thread hands them, in order, to the writer's sink (the
// content hash feeds them to BLAKE3): formatting costs several times what
// hashing does, so a few threads keep the hash from waiting. The helpers
// start and finish inside the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "json/number_rows.hpp"

namespace qvo_json::row_pieces {

// Rows per piece: a few hundred kilobytes of text.
inline constexpr std::size_t kRowsPerPiece = 8192;

// Threads worth starting for `rows` rows: none below a few pieces, and no
// more than the cores this process may run on (at most five, beyond which
// BLAKE3 on the calling thread cannot keep up anyway).
unsigned threads_for(std::size_t rows);

// The text number_rows::write gives for these rows, handed to `consume` in
// pieces, in order, by the calling thread; `threads` threads format (the
// calling thread among them). An exception from a helper or from `consume`
// is raised here once every helper has stopped.
void write(const float* values, std::size_t width, std::size_t rows,
           const number_rows::Layout& layout, bool continues, unsigned threads,
           const std::function<void(std::string_view)>& consume);
void write(const uint32_t* values, std::size_t width, std::size_t rows,
           const number_rows::Layout& layout, bool continues, unsigned threads,
           const std::function<void(std::string_view)>& consume);

}  // namespace qvo_json::row_pieces
