// Text of row arrays of numbers (mesh vertices, normals and texture
// coordinates as 32-bit floats, faces as 32-bit integers): the bytes the
// writer's number and layout calls would give one by one, in either layout.
// Where the processor has AVX2, the digits of eight numbers are found at once
// and each number is laid out by one byte shuffle; elsewhere the numbers go
// through number_text.hpp one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace qvo_json::number_rows {

// The longest text of one number ("-0.00000123456789", "4294967295").
template <class T>
constexpr std::size_t kNumberText = std::is_floating_point_v<T> ? 17 : 10;
// How far past the start of a number, or of a separator, the stores that
// write it may reach.
inline constexpr std::size_t kReach = 64;

// What stands around the numbers of a row array: `open` before a row's first
// number, `next` between two numbers of a row, `close` after a row's last
// one, `between` between two rows. Compact: "[", ",", "]", ",".
struct Layout {
  std::string_view open;
  std::string_view next;
  std::string_view close;
  std::string_view between;
};

// Bytes `write` may need for `rows` rows of `width` numbers of type T.
template <class T>
std::size_t room(const Layout& layout, std::size_t width, std::size_t rows) {
  return layout.between.size() + kReach +
         rows * (width * kNumberText<T> + (width - 1) * layout.next.size() + layout.open.size() +
                 layout.close.size() + layout.between.size());
}

// Writes `rows` rows of `width` numbers from `values` at `p` (after
// `layout.between` when `continues`, that is when rows came before); returns
// the end of the text. `vectorized` = false keeps to the one-by-one path
// (for tests that compare the two).
char* write(char* p, const float* values, std::size_t width, std::size_t rows, const Layout& layout,
            bool continues, bool vectorized = true);
char* write(char* p, const uint32_t* values, std::size_t width, std::size_t rows,
            const Layout& layout, bool continues, bool vectorized = true);

// Whether write() takes the vector path on this processor.
bool vector_path_available();

}  // namespace qvo_json::number_rows
