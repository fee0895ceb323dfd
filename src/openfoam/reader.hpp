// The ASCII list files of an OpenFOAM polyMesh directory: the byte cursor
// every list reader shares and the four readers (points, faces, integer
// lists, boundary patches). The readers take the whole text of one file and
// know nothing of file names or the case layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "openfoam/error.hpp"

namespace qvo_openfoam {

using Point = std::array<float, 3>;

// Every face's point indices in one array: face i is
// indices[offsets[i], offsets[i + 1]). One allocation for a whole mesh
// instead of one per face.
struct FaceList {
  std::vector<uint32_t> indices;
  std::vector<uint64_t> offsets{0};

  std::size_t size() const { return offsets.size() - 1; }
  std::span<const uint32_t> operator[](std::size_t i) const {
    return std::span<const uint32_t>(indices).subspan(offsets[i], offsets[i + 1] - offsets[i]);
  }
  void push_back(std::span<const uint32_t> face) {
    indices.insert(indices.end(), face.begin(), face.end());
    offsets.push_back(indices.size());
  }
  bool operator==(const FaceList&) const = default;
};

struct Patch {
  std::string name;
  uint64_t start_face = 0;
  uint64_t n_faces = 0;
  bool operator==(const Patch&) const = default;
};

// A cursor over the bytes of one file. Whitespace is exactly space, tab, LF,
// form feed and CR; positions in messages are byte offsets. Every failure is
// the Parse-kind OpenfoamError.
class CharReader {
 public:
  explicit CharReader(std::string_view text) : text_(text) {}

  // Whitespace, "//" and "/*" comments and FoamFile header blocks before the
  // data; stops on the first other byte.
  void skip_foam_header();
  // One "/* ... */" comment when `pos` is on its opener; otherwise nothing.
  void skip_block_comment();
  // An unsigned decimal integer after whitespace; no sign.
  uint64_t read_usize();
  // A decimal integer after whitespace with an optional sign right before
  // its digits; only checked, never stored.
  void skip_signed_integer();
  // A decimal number after whitespace (no inf or nan words).
  double read_f64();
  // The run of [A-Za-z0-9_] after whitespace, possibly empty; never fails.
  std::string_view read_word();
  // An OpenFOAM word after whitespace: the run of bytes other than
  // whitespace and ; { } ( ) " /, possibly empty; never fails. Patch names
  // such as motorBike_frt-fairing:001%1 are such words.
  std::string_view read_foam_word();
  // Requires `c` as the next byte after whitespace.
  void expect_char(char c);

  void skip_whitespace();
  // Up to the next LF (left for skip_whitespace) or the end.
  void skip_line();
  // A double-quoted string starting at `pos`, through its closing quote; a
  // backslash takes the byte after it into the string. Ends at the end of
  // the text when the quote is never closed.
  void skip_quoted();
  bool looking_at(std::string_view bytes) const { return text_.substr(pos_).starts_with(bytes); }
  std::size_t pos() const { return pos_; }
  std::size_t bytes_left() const { return text_.size() - pos_; }
  bool at_end() const { return pos_ >= text_.size(); }
  // The byte at `pos`; only when not at_end().
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }

 private:
  void skip_brace_block();
  // The run of digits at `pos`; an empty run is reported at `start`.
  uint64_t read_digits(std::size_t start);
  [[noreturn]] void fail_expected(char c) const;

  std::string_view text_;
  std::size_t pos_ = 0;
};

std::vector<Point> parse_points_content(std::string_view text);
FaceList parse_faces_content(std::string_view text);
std::vector<uint32_t> parse_int_list_content(std::string_view text);
// The length of the integer list, checked exactly as parse_int_list_content
// checks it, without storing its entries (owner and neighbour are counted
// only, and run to millions of entries).
uint64_t count_int_list_content(std::string_view text);
// The same for a list whose entries may carry a sign: older meshes write a
// neighbour for every face, -1 for those on the boundary.
uint64_t count_signed_int_list_content(std::string_view text);
std::vector<Patch> parse_boundary_content(std::string_view text);

// True when the text's FoamFile header holds "format binary;": the lists
// after it are then written as raw bytes, which these readers do not take.
bool declares_binary_format(std::string_view text);

// `byte` shown as the Latin-1 character of its value, in UTF-8, so that a
// message quoting any byte stays valid UTF-8.
std::string latin1_char(char byte);

}  // namespace qvo_openfoam
