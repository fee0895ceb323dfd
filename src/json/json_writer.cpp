#include "json/json_writer.hpp"

#include <charconv>
#include <cstring>

#include "base/processor_paths.hpp"
#include "json/number_rows.hpp"
#include "json/number_text.hpp"
#include "json/row_pieces.hpp"

namespace qvo_json {

namespace {

namespace nt = number_text;

// Bytes of a string that must be escaped: the control range, '"' and '\\'.
constexpr std::array<bool, 256> make_escape_table() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}
constexpr std::array<bool, 256> kNeedsEscape = make_escape_table();

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out.append("\\\"", 2);
      return;
    case '\\':
      out.append("\\\\", 2);
      return;
    case '\b':
      out.append("\\b", 2);
      return;
    case '\t':
      out.append("\\t", 2);
      return;
    case '\n':
      out.append("\\n", 2);
      return;
    case '\f':
      out.append("\\f", 2);
      return;
    case '\r':
      out.append("\\r", 2);
      return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(esc, 6);
    }
  }
}

// Rows written between two checks of the buffer size.
constexpr std::size_t kRowsPerChunk = 2048;

#if QVO_X86_64_PATHS

// Where the processor has AVX2 the numbers are laid out by byte shuffles;
// elsewhere by the portable code.
const bool kShuffledNumbers = number_rows::vector_path_available();

#define QVO_FAST_TARGET [[gnu::target("avx2,bmi,bmi2,lzcnt")]]

QVO_FAST_TARGET std::size_t format_f64_shuffled(double value, char* out) {
  return static_cast<std::size_t>(nt::put_f64_fast(out, value) - out);
}

QVO_FAST_TARGET std::size_t format_f32_shuffled(float value, char* out) {
  return static_cast<std::size_t>(nt::put_f32_fast(out, value) - out);
}

QVO_FAST_TARGET std::size_t format_u32_shuffled(uint32_t value, char* out) {
  return static_cast<std::size_t>(nt::put_u32_fast(out, value) - out);
}

#undef QVO_FAST_TARGET

#endif  // QVO_X86_64_PATHS

}  // namespace

std::size_t format_f64(double value, char* out) {
#if QVO_X86_64_PATHS
  if (kShuffledNumbers) return format_f64_shuffled(value, out);
#endif
  return static_cast<std::size_t>(nt::put_f64(out, value) - out);
}

std::size_t format_f32(float value, char* out) {
#if QVO_X86_64_PATHS
  if (kShuffledNumbers) return format_f32_shuffled(value, out);
#endif
  return static_cast<std::size_t>(nt::put_f32(out, value) - out);
}

std::size_t format_u32(uint32_t value, char* out) {
#if QVO_X86_64_PATHS
  if (kShuffledNumbers) return format_u32_shuffled(value, out);
#endif
  return static_cast<std::size_t>(nt::put_u32(out, value) - out);
}

JsonWriter::JsonWriter(std::string& out, JsonLayout layout) : out_(out), layout_(layout) {
  has_items_.reserve(32);
}

void JsonWriter::set_sink(Sink sink, std::size_t threshold) {
  sink_ = std::move(sink);
  threshold_ = threshold;
}

void JsonWriter::flush() {
  if (!sink_ || out_.empty()) return;
  sink_(std::string_view(out_));
  out_.clear();
}

void JsonWriter::flush_if_full() {
  if (sink_ && out_.size() >= threshold_) flush();
}

void JsonWriter::open_object() {
  out_.push_back('{');
  has_items_.push_back(false);
}

void JsonWriter::open_array() {
  out_.push_back('[');
  has_items_.push_back(false);
}

void JsonWriter::close_object() {
  close('}');
}

void JsonWriter::close_array() {
  close(']');
}

void JsonWriter::close(char bracket) {
  if (has_items_.empty()) {  // unbalanced close: keep the text, skip the layout
    out_.push_back(bracket);
    return;
  }
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (layout_ == JsonLayout::indented && had_items) {
    out_.push_back('\n');
    out_.append(2 * has_items_.size(), ' ');
  }
  out_.push_back(bracket);
}

void JsonWriter::separate() {
  flush_if_full();
  if (has_items_.empty()) return;  // the top-level value
  if (has_items_.back()) {
    out_.push_back(',');
  } else {
    has_items_.back() = true;
  }
  if (layout_ == JsonLayout::indented) {
    out_.push_back('\n');
    out_.append(2 * has_items_.size(), ' ');
  }
}

void JsonWriter::key(std::string_view k) {
  separate();
  string(k);
  if (layout_ == JsonLayout::indented) {
    out_.append(": ", 2);
  } else {
    out_.push_back(':');
  }
}

void JsonWriter::element() {
  separate();
}

void JsonWriter::string(std::string_view text) {
  out_.push_back('"');
  const char* run = text.data();
  const char* end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (!kNeedsEscape[c]) continue;
    out_.append(run, static_cast<std::size_t>(p - run));
    append_escape(out_, c);
    run = p + 1;
  }
  out_.append(run, static_cast<std::size_t>(end - run));
  out_.push_back('"');
}

void JsonWriter::u32(uint32_t v) {
  char scratch[kNumberScratch];
  out_.append(scratch, format_u32(v, scratch));
}

void JsonWriter::u64(uint64_t v) {
  char scratch[kNumberScratch];
  const auto res = std::to_chars(scratch, scratch + sizeof scratch, v);
  out_.append(scratch, static_cast<std::size_t>(res.ptr - scratch));
}

void JsonWriter::f64(double v) {
  char scratch[kNumberScratch];
  out_.append(scratch, format_f64(v, scratch));
}

void JsonWriter::f32(float v) {
  char scratch[kNumberScratch];
  out_.append(scratch, format_f32(v, scratch));
}

void JsonWriter::null() {
  out_.append("null", 4);
}

// The separators of a row array whose own bracket is open: in the indented
// layout each number stands on a line of its own, two blanks deeper than
// its row's bracket, which stands two blanks deeper than the array's.
struct RowSeparators {
  std::string open, next, close;

  RowSeparators(JsonLayout layout, std::size_t depth) {
    if (layout == JsonLayout::compact) {
      open = "[";
      next = ",";
      close = "]";
      return;
    }
    const std::string row_line = "\n" + std::string(2 * depth, ' ');
    const std::string number_line = "\n" + std::string(2 * depth + 2, ' ');
    open = row_line + "[" + number_line;
    next = "," + number_line;
    close = row_line + "]";
  }
  number_rows::Layout layout() const { return {open, next, close, ","}; }
};

// Rows go straight into the buffer, a chunk at a time: room for the longest
// possible chunk is made, then the unused tail is cut off again. A large
// array bound for a sink goes out in pieces that helper threads format.
template <class T>
void JsonWriter::row_array(const T* values, std::size_t width, std::size_t rows,
                           const number_rows::Layout& layout) {
  if (sink_) {
    if (const unsigned threads = row_pieces::threads_for(rows); threads > 1) {
      flush();
      row_pieces::write(values, width, rows, layout, false, threads, sink_);
      return;
    }
  }
  // Formatted into a scratch area and appended: growing the string to the
  // room a chunk might need would first fill that room with zeros.
  for (std::size_t first = 0; first < rows; first += kRowsPerChunk) {
    flush_if_full();
    const std::size_t count = std::min(kRowsPerChunk, rows - first);
    const std::size_t room = number_rows::room<T>(layout, width, count);
    if (scratch_size_ < room) {
      scratch_.reset(new char[room]);
      scratch_size_ = room;
    }
    const char* end = number_rows::write(scratch_.get(), values + first * width, width, count,
                                         layout, first != 0);
    out_.append(scratch_.get(), static_cast<std::size_t>(end - scratch_.get()));
  }
}

template <class T, std::size_t W>
void JsonWriter::rows(std::span<const std::array<T, W>> values) {
  static_assert(sizeof(std::array<T, W>) == W * sizeof(T), "rows are packed");
  open_array();
  if (values.empty()) return close_array();
  const RowSeparators separators(layout_, has_items_.size());
  row_array(values.data()->data(), W, values.size(), separators.layout());
  has_items_.back() = true;
  close_array();
}

void JsonWriter::f32_rows(std::span<const std::array<float, 3>> rows) {
  this->rows(rows);
}

void JsonWriter::f32_rows(std::span<const std::array<float, 2>> rows) {
  this->rows(rows);
}

void JsonWriter::u32_rows(std::span<const std::array<uint32_t, 3>> rows) {
  this->rows(rows);
}

// A plain list is a row array of one-number rows without their brackets.
void JsonWriter::u32_list(std::span<const uint32_t> values) {
  open_array();
  if (values.empty()) return close_array();
  const RowSeparators separators(layout_, has_items_.size());
  const std::string line =
      layout_ == JsonLayout::compact ? "" : separators.open.substr(0, separators.open.find('['));
  row_array(values.data(), 1, values.size(), {line, "", "", ","});
  has_items_.back() = true;
  close_array();
}

}  // namespace qvo_json
