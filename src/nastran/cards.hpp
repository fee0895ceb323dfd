// The first stage of the Nastran bulk-data importer: lines into cards, cards
// into data fields, fields into numbers. Cards and fields are views into the
// file text, so the text must outlive them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "nastran/error.hpp"

namespace qvo_nastran {

struct RawCard {
  // Trimmed, ASCII upper case, never empty. A card in large field, whose
  // opening line says so or one of whose lines opens with "*", has its name
  // end in "*" ("GRID*"), blanks before the star left out.
  std::string name;
  // The opening line, then every continuation line, untrimmed and without
  // their line ends or the comment a "$" opens in them.
  std::vector<std::string_view> lines;
  // False when no line of the whole text holds a tab: the fields are then
  // cut without looking for one.
  bool may_hold_tabs = true;
};

// Walks the cards of a text one at a time. The card it hands out is reused
// (name and line list keep their storage), so a whole file is read without an
// allocation per card.
class CardCursor {
 public:
  explicit CardCursor(std::string_view text);
  // The next card, valid until the following call; false after the last.
  bool next(const RawCard*& card);

 private:
  bool next_line(std::string_view& line);
  std::string_view without_comment(std::string_view line);

  // LF ends a line, a CR before it is dropped; a lone CR is text.
  qvo_core::text::LineCursor lines_;
  std::string_view text_;
  // Where the next "$" at or after the line being read lies (the text's size
  // when none): found by one forward search over the whole text, not one
  // per line.
  std::size_t dollar_ = 0;
  bool dollar_found_ = false;
  RawCard card_;
  // One search of the whole text keeps tabs off the line-by-line work.
  bool tabs_ = true;
  bool open_ = false;
  // A line that closed the previous card and opens the next one.
  std::optional<std::string_view> pending_;
};

std::vector<RawCard> read_cards(std::string_view text);

// The card name of a line that opens a card; empty when the line cannot.
std::string extract_card_name(std::string_view line);

// The data fields of `card` in order, into `out` (cleared first). Free-field
// values are trimmed, a tab in them being white space; fixed-field values are
// the raw 8-column slices, a tab moving on to the next 8-column stop. The
// fields are views into the card's lines, except for fixed-field lines
// holding tabs: those are cut from copies with the tabs expanded, kept in
// `expanded`.
void card_fields(const RawCard& card, std::vector<std::string_view>& out,
                 std::vector<char>& expanded);

// The same, with the copies kept beside the fields (a vector, so that moving
// the whole keeps the views valid).
struct CardFields {
  std::vector<std::string_view> values;
  std::vector<char> expanded;
};
CardFields card_fields(const RawCard& card);

std::optional<int64_t> get_int(const std::vector<std::string_view>& fields, std::size_t index);
std::optional<double> get_float(const std::vector<std::string_view>& fields, std::size_t index);

}  // namespace qvo_nastran
