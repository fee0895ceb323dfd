// The whole-array writers and the streaming sink against the element-by-
// element calls: the same bytes in both layouts, wherever the array sits.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "json/json_writer.hpp"
#include "json/number_rows.hpp"
#include "json/row_pieces.hpp"

using qvo_json::JsonLayout;
using qvo_json::JsonWriter;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

// Values that reach each formatting branch: signed zeros, both sides of the switch to scientific
// at 1e13 and 1e-7, the smallest subnormal, the float maximum, NaN and infinities (written as
// null), and values whose shortest digits need zero padding.
std::vector<float> edge_floats() {
  return {0.0f,
          -0.0f,
          1.0f,
          -1.5f,
          1e13f,
          9999999827968.0f,
          1e-7f,
          0.000001f,
          1e-45f,
          3.4028235e38f,
          kInf,
          -kInf,
          std::numeric_limits<float>::quiet_NaN(),
          2622643.75f,
          123456789012.0f,
          0.1f,
          50.0f,
          -37.123455f};
}

std::vector<uint32_t> edge_u32() {
  // Each digit count from one to ten, with its edge pairs where they fit, such as 99 and 100 or
  // 999999999 and 1000000000.
  return {0, 1, 9, 10, 99, 100, 12345678, 99999999, 100000000, 999999999, 1000000000, 4294967295u};
}

// Rows of mixed values: the edge cases above, then random bit patterns.
template <std::size_t W, class T>
std::vector<std::array<T, W>> sample_rows(const std::vector<T>& edges, std::size_t count) {
  // Seeded from width and count, so each call repeats exactly while different shapes draw
  // different values. The first slots, row by row, take the edge values; one row of width 3 uses
  // only the first three.
  std::mt19937_64 rng(W * 1000 + count);
  std::vector<std::array<T, W>> rows(count);
  std::size_t k = 0;
  for (auto& row : rows) {
    for (T& v : row) {
      if (k < edges.size()) {
        v = edges[k++];
      } else if constexpr (std::is_same_v<T, float>) {
        v = std::bit_cast<float>(static_cast<uint32_t>(rng()));
      } else {
        // A random shift of 0 to 63 spreads values over every digit length; the largest shifts
        // leave 0 or 1.
        v = static_cast<uint32_t>(rng() >> (rng() % 64));
      }
    }
  }
  return rows;
}

void put(JsonWriter& w, float v) {
  // The two overloads let rows_by_element pick f32 or u32 from the element type.
  w.f32(v);
}
void put(JsonWriter& w, uint32_t v) {
  w.u32(v);
}

// The reference: one call per bracket, separator and number.
template <class T, std::size_t W>
void rows_by_element(JsonWriter& w, const std::vector<std::array<T, W>>& rows) {
  // One outer array and one inner array per row, each member after element(): the call sequence
  // whose bytes f32_rows and u32_rows must match.
  w.open_array();
  for (const auto& row : rows) {
    w.element();
    w.open_array();
    for (T v : row) {
      w.element();
      put(w, v);
    }
    w.close_array();
  }
  w.close_array();
}

// {"a":1,"rows":<rows>,"b":[<rows>]}: the array as an entry and as an element.
template <class Body>
std::string in_context(JsonLayout layout, Body body) {
  std::string out;
  JsonWriter w(out, layout);
  // The array appears once as an object value and once as the first element of an array, so the
  // bulk writers must get separators and indentation depth right in both positions.
  w.open_object();
  w.key("a");
  w.u32(1);
  w.key("rows");
  body(w);
  w.key("b");
  w.open_array();
  w.element();
  body(w);
  w.close_array();
  w.close_object();
  return out;
}

template <class T, std::size_t W>
void expect_same_as_elements(const std::vector<std::array<T, W>>& rows) {
  // Indented output adds newlines and indentation inside the rows, which the bulk path must
  // reproduce as well.
  for (JsonLayout layout : {JsonLayout::compact, JsonLayout::indented}) {
    const std::string want = in_context(layout, [&](JsonWriter& w) { rows_by_element(w, rows); });
    const std::string got = in_context(layout, [&](JsonWriter& w) {
      if constexpr (std::is_same_v<T, float>) {
        w.f32_rows(rows);
      } else {
        w.u32_rows(rows);
      }
    });
    EXPECT_EQ(got, want) << rows.size() << " rows of " << W;
  }
}

// The build of these tests for the portable paths must not reach a
// processor-specific one, or it would test nothing new.
#if defined(QVO_PORTABLE_ONLY)
TEST(WriterRows, PortableBuildTakesNoVectorPath) {
  EXPECT_FALSE(qvo_json::number_rows::vector_path_available());
}
#endif

TEST(WriterRows, SameBytesAsElementByElement) {
  // Zero, one, and more rows than the writer puts into one chunk.
  for (std::size_t count : {0u, 1u, 7u, 5000u}) {
    expect_same_as_elements(sample_rows<3>(edge_floats(), count));
    expect_same_as_elements(sample_rows<2>(edge_floats(), count));
    expect_same_as_elements(sample_rows<3>(edge_u32(), count));
  }
}

TEST(WriterRows, U32ListSameAsElements) {
  const std::vector<uint32_t> values = edge_u32();
  for (JsonLayout layout : {JsonLayout::compact, JsonLayout::indented}) {
    std::string want;
    JsonWriter a(want, layout);
    a.open_array();
    for (uint32_t v : values) {
      a.element();
      a.u32(v);
    }
    a.close_array();
    std::string got;
    JsonWriter b(got, layout);
    // u32_list writes the whole flat array as the top-level value in one call.
    b.u32_list(values);
    EXPECT_EQ(got, want);
  }
}

TEST(WriterSink, PiecesJoinToTheWholeText) {
  const auto rows = sample_rows<3>(edge_floats(), 20000);
  const auto body = [&](JsonWriter& w) { w.f32_rows(rows); };
  for (JsonLayout layout : {JsonLayout::compact, JsonLayout::indented}) {
    const std::string whole = in_context(layout, body);
    // At every threshold, even 65536, the body (over 500000 bytes, since each row takes at least
    // 13) should reach the sink in two or more pieces; after flush the writer's own string must be
    // empty.
    for (std::size_t threshold : {1u, 100u, 65536u}) {
      std::string joined;
      std::size_t pieces = 0;
      std::string buffer;
      JsonWriter w(buffer, layout);
      w.set_sink(
          [&](std::string_view bytes) {
            joined.append(bytes);
            ++pieces;
          },
          threshold);
      w.open_object();
      w.key("a");
      w.u32(1);
      w.key("rows");
      body(w);
      w.key("b");
      w.open_array();
      w.element();
      body(w);
      w.close_array();
      w.close_object();
      w.flush();
      EXPECT_TRUE(buffer.empty());
      EXPECT_EQ(joined, whole) << "threshold " << threshold;
      EXPECT_GE(pieces, 2u) << "threshold " << threshold;
    }
  }
}

// The pieces that helper threads format, joined in the order they are
// handed over, against the rows written in one go; and an exception from the
// consumer reaches the caller once the helpers have stopped.
template <class T>
void expect_pieces_join_to_rows(const std::vector<std::array<T, 3>>& rows) {
  constexpr qvo_json::number_rows::Layout kCompact{"[", ",", "]", ","};
  // room sizes the buffer from above; write returns the end of its text and the string is cut back
  // to it.
  std::string whole(qvo_json::number_rows::room<T>(kCompact, 3, rows.size()), '\0');
  whole.resize(
      static_cast<std::size_t>(qvo_json::number_rows::write(whole.data(), rows.data()->data(), 3,
                                                            rows.size(), kCompact, false) -
                               whole.data()));
  // One thread and counts that do not divide the ten pieces.
  for (unsigned threads : {1u, 2u, 3u, 5u}) {
    std::string joined;
    std::size_t pieces = 0;
    qvo_json::row_pieces::write(rows.data()->data(), 3, rows.size(), kCompact, false, threads,
                                [&](std::string_view piece) {
                                  joined.append(piece);
                                  ++pieces;
                                });
    EXPECT_EQ(joined, whole) << threads << " threads";
    // One piece per kRowsPerPiece rows, rounded up: 9 * kRowsPerPiece + 17 rows make 10 pieces,
    // whatever the thread count.
    EXPECT_EQ(pieces, (rows.size() + qvo_json::row_pieces::kRowsPerPiece - 1) /
                          qvo_json::row_pieces::kRowsPerPiece);
  }
}

TEST(RowPieces, JoinToTheRowsTextWhateverTheThreads) {
  const std::size_t count = 9 * qvo_json::row_pieces::kRowsPerPiece + 17;
  expect_pieces_join_to_rows(sample_rows<3>(edge_floats(), count));
  expect_pieces_join_to_rows(sample_rows<3>(edge_u32(), count));
}

TEST(RowPieces, ConsumerFailureReachesTheCaller) {
  const auto rows = sample_rows<3>(edge_u32(), 20 * qvo_json::row_pieces::kRowsPerPiece);
  constexpr qvo_json::number_rows::Layout kCompact{"[", ",", "]", ","};
  std::size_t seen = 0;
  // Twenty pieces across four helper threads; the consumer throws on the third, and seen staying
  // at 3 shows no piece is handed over after the throw.
  EXPECT_THROW(qvo_json::row_pieces::write(rows.data()->data(), 3, rows.size(), kCompact, false, 4,
                                           [&](std::string_view) {
                                             if (++seen == 3) throw std::runtime_error("stop");
                                           }),
               std::runtime_error);
  EXPECT_EQ(seen, 3u);
}

}  // namespace
