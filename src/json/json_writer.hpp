// Canonical JSON text: one writer, two layouts, byte-exact number and string
// text. The writer appends to a caller-owned buffer and never fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/number_rows.hpp"

namespace qvo_json {

enum class JsonLayout { compact, indented };

// Longest number text is 24 bytes ("-1.7976931348623157e+308"); the
// formatters store whole 16-byte pieces and may write beyond the text's end,
// up to this many bytes from its start.
constexpr std::size_t kNumberScratch = 48;

// Number text as the writer emits it; returns the length of the text.
// `out` must have room for kNumberScratch bytes.
std::size_t format_f64(double value, char* out);
std::size_t format_f32(float value, char* out);
std::size_t format_u32(uint32_t value, char* out);

class JsonWriter {
 public:
  // Takes the text each time the buffer reaches the sink's threshold (and at
  // flush()); the buffer is emptied after every hand-over.
  using Sink = std::function<void(std::string_view)>;

  JsonWriter(std::string& out, JsonLayout layout);

  JsonLayout layout() const { return layout_; }
  std::string& buffer() { return out_; }

  // Streams a text of any size through a buffer of about `threshold` bytes
  // (plus one value): the bytes the sink receives, joined, are the text.
  void set_sink(Sink sink, std::size_t threshold);
  // Hands whatever the buffer holds to the sink, if one is set.
  void flush();

  void open_object();
  void close_object();
  void open_array();
  void close_array();

  // Separator, indentation, key and colon of the next entry of the open
  // object; the entry's value follows through one of the value calls.
  void key(std::string_view k);
  // Separator and indentation of the next element of the open array.
  void element();

  void string(std::string_view text);
  void u32(uint32_t v);
  void u64(uint64_t v);
  void f64(double v);
  void f32(float v);
  void null();

  // A whole array of fixed-size number arrays (mesh vertices, faces, uvs) or
  // of numbers, as one value: the same bytes as the calls above would write
  // element by element, at a fraction of the cost for large meshes.
  void f32_rows(std::span<const std::array<float, 3>> rows);
  void f32_rows(std::span<const std::array<float, 2>> rows);
  void u32_rows(std::span<const std::array<uint32_t, 3>> rows);
  void u32_list(std::span<const uint32_t> values);

 private:
  void separate();
  void close(char bracket);
  void flush_if_full();
  template <class T, std::size_t W>
  void rows(std::span<const std::array<T, W>> values);
  template <class T>
  void row_array(const T* values, std::size_t width, std::size_t rows,
                 const number_rows::Layout& layout);

  std::string& out_;
  JsonLayout layout_;
  // One flag per open container: has it received an entry or element yet.
  std::vector<bool> has_items_;
  Sink sink_;
  std::size_t threshold_ = 0;
  // Where row arrays are formatted before they join the buffer.
  std::unique_ptr<char[]> scratch_;
  std::size_t scratch_size_ = 0;
};

}  // namespace qvo_json
