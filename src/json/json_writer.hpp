// Canonical JSON text: one writer, two layouts, byte-exact number and string
// text. The writer appends to a caller-owned buffer and never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvo_json {

enum class JsonLayout { compact, indented };

// Longest number text is 24 bytes ("-1.7976931348623157e+308").
constexpr std::size_t kNumberScratch = 32;

// Number text as the writer emits it; returns the length written to `out`.
std::size_t format_f64(double value, char* out);
std::size_t format_f32(float value, char* out);

class JsonWriter {
 public:
  JsonWriter(std::string& out, JsonLayout layout);

  JsonLayout layout() const { return layout_; }
  std::string& buffer() { return out_; }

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

 private:
  void separate();
  void close(char bracket);

  std::string& out_;
  JsonLayout layout_;
  // One flag per open container: has it received an entry or element yet.
  std::vector<bool> has_items_;
};

}  // namespace qvo_json
