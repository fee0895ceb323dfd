#include "step/bridge/handover.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>

#include "base/import_budget.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "json/json_reader.hpp"
#include "step/step_error.hpp"
#include "step/string_text.hpp"

namespace qvo_step::bridge_fallback {

namespace {

using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_json::Field;
using qvo_json::JsonReader;
using qvo_json::JsonWriter;
using qvo_json::Presence;
using qvo_json::RecordSpec;

// Measured on OpenCASCADE 7.6 (the reader alone, one core): KiCad's
// connector models of 8.3 to 8.6 MiB peak at 98 to 157 MiB of address space
// in 2.0 to 4.8 s; a faceted sphere of 50,000 facets (25.8 MiB) at 456 MiB in
// 20 s; about 18 bytes per byte of text and 0.8 s per MiB. But OpenCASCADE's
// healing of a face costs about the cube of its edges: a prism whose caps
// have 1,000, 2,000 and 3,000 sides (0.5, 1.0 and 1.4 MiB) takes 2.7, 17 and
// 53 s of CPU time. The limits leave more than twice the room in memory, and
// in CPU time 1.4 times that prism's and more than ten times the others'.
constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kAddressSpaceFloor = uint64_t{1} << 30;
constexpr uint64_t kAddressSpacePerByte = 48;
constexpr uint64_t kBaseSeconds = 60;
constexpr uint64_t kSecondsPerMiB = 10;

constexpr const char* kReaderNote = "OCCT bridge";

// The counts as an object keyed by name, in declaration order; the length
// unit's note follows the numbers.
constexpr std::string_view kCountKeys[] = {"faces", "edges", "curved_edges",
                                           "faces_without_surface", "scaled_parts"};
constexpr std::string_view kNoteKey = "length_unit_note";

uint64_t* count_field(WalkCounts& c, std::size_t field) {
  uint64_t* fields[] = {&c.faces, &c.edges, &c.curved_edges, &c.faces_without_surface,
                        &c.scaled_parts};
  return fields[field];
}

void write_counts(JsonWriter& w, WalkCounts counts) {
  w.open_object();
  for (std::size_t field = 0; field < std::size(kCountKeys); ++field) {
    w.key(kCountKeys[field]);
    w.u64(*count_field(counts, field));
  }
  w.key(kNoteKey);
  w.string(counts.length_unit_note);
  w.close_object();
}

void read_counts(JsonReader& r, WalkCounts& out) {
  static constexpr Field kFields[] = {
      {kCountKeys[0], Presence::required}, {kCountKeys[1], Presence::required},
      {kCountKeys[2], Presence::required}, {kCountKeys[3], Presence::required},
      {kCountKeys[4], Presence::required}, {kNoteKey, Presence::required}};
  static constexpr RecordSpec kSpec{"struct WalkCounts", "struct WalkCounts with 6 elements",
                                    kFields};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    if (field < std::size(kCountKeys)) {
      *count_field(out, field) = r.read_usize();
    } else {
      out.length_unit_note = r.read_string();
    }
  });
}

// Strings this long OpenCASCADE refuses (measured on 7.6: 16,380 bytes
// pass); shorter ones are handed over as written.
constexpr size_t kLongStringBytes = 16381;

// Where the string whose opening quote is at `at` ends: its closing quote,
// or the text's end when it is left open. Doubled quotes stand for one.
size_t string_end(std::string_view text, size_t at) {
  size_t pos = at + 1;
  while (true) {
    const size_t quote = text.find('\'', pos);
    if (quote == std::string_view::npos) return text.size();
    if (quote + 1 >= text.size() || text[quote + 1] != '\'') return quote;
    pos = quote + 2;
  }
}

// A stem that occurs nowhere in `text`, so that no string of the file can be
// taken for a token: the base behind one tilde more than any occurrence of
// the base has before it, found in one pass (a search per added tilde costs
// the square of a text that holds a long run of them). None when its tokens
// would be as long as the strings they replace.
std::optional<std::string> token_stem(std::string_view text) {
  constexpr std::string_view kBase = "qvo long string ";
  constexpr size_t kIndexDigits = 20;
  size_t tildes = 0;
  for (size_t at = text.find(kBase); at != std::string_view::npos;
       at = text.find(kBase, at + kBase.size())) {
    size_t run = 0;
    while (run < at && text[at - 1 - run] == '~') ++run;
    tildes = std::max(tildes, run + 1);
  }
  if (tildes + kBase.size() + kIndexDigits >= kLongStringBytes) return std::nullopt;
  return std::string(tildes, '~').append(kBase);
}

}  // namespace

namespace {

bool has_line_break(std::string_view written) {
  return written.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

HandedText::HandedText(std::string_view text) {
  // The strings and comments as OpenCASCADE's scanner meets them; the text
  // between the quotes of each string to be handed otherwise.
  struct Rewrite {
    size_t begin, end;
    bool long_string;
  };
  std::vector<Rewrite> rewrites;
  size_t long_strings = 0;
  size_t at = 0;
  while ((at = text.find_first_of("'/", at)) != std::string_view::npos) {
    if (text[at] == '/') {
      const bool comment = at + 1 < text.size() && text[at + 1] == '*';
      const size_t end = comment ? text.find("*/", at + 2) : at;
      at = end == std::string_view::npos ? text.size() : end + (comment ? 2 : 1);
      continue;
    }
    const size_t end = string_end(text, at);
    const bool is_long = end - (at + 1) >= kLongStringBytes;
    if (is_long || has_line_break(text.substr(at + 1, end - (at + 1)))) {
      rewrites.push_back({at + 1, end, is_long});
      long_strings += is_long;
    }
    at = end + 1;
  }
  std::optional<std::string> stem;
  if (long_strings > 0) {
    // Nor may a string handed without its line breaks become the stem.
    const bool unbreaking = rewrites.size() > long_strings;
    stem = unbreaking ? token_stem(without_line_breaks(text)) : token_stem(text);
  }
  if (stem) stem_ = std::move(*stem);
  tokens_.reserve(long_strings);
  unbroken_.reserve(rewrites.size());
  size_t kept = 0;
  for (const Rewrite& r : rewrites) {
    const std::string_view written = text.substr(r.begin, r.end - r.begin);
    std::string_view piece;
    if (r.long_string && stem) {
      piece = tokens_.emplace_back(stem_ + std::to_string(tokens_.size()));
      replaced_.push_back(written);
    } else if (has_line_break(written)) {
      // OpenCASCADE leaves out a line feed but keeps a carriage return.
      piece = unbroken_.emplace_back(without_line_breaks(written));
    } else {
      continue;  // too long, and no token free: handed as written
    }
    pieces_.push_back(text.substr(kept, r.begin - kept));
    pieces_.push_back(piece);
    kept = r.end;
  }
  pieces_.push_back(text.substr(kept));
}

void HandedText::restore_names(std::vector<qvo_core::Part>& parts) const {
  if (tokens_.empty()) return;
  for (qvo_core::Part& part : parts) {
    if (part.name.compare(0, stem_.size(), stem_) != 0) continue;
    const char* digits = part.name.data() + stem_.size();
    const char* end = part.name.data() + part.name.size();
    size_t index = 0;
    const auto [stop, error] = std::from_chars(digits, end, index);
    if (error == std::errc() && stop == end && index < tokens_.size() &&
        part.name == tokens_[index]) {
      part.name = unescape_step_string(replaced_[index]);
    }
  }
}

FidelityReport bridge_report(const WalkCounts& counts) {
  FidelityReport report = FidelityReport::create("step", "qvo");
  // Every edge is stored as a chord; only a straight edge keeps its curve.
  const EntityStatus edges =
      counts.curved_edges > 0 ? EntityStatus::approximate : EntityStatus::lossless;
  const EntityStatus faces =
      counts.faces_without_surface > 0 ? EntityStatus::approximate : EntityStatus::lossless;
  report.record("VERTEX_POINT", 2 * counts.edges, EntityStatus::lossless, kReaderNote);
  report.record("EDGE_CURVE", counts.edges, edges, kReaderNote);
  report.record("ADVANCED_FACE", counts.faces, faces, kReaderNote);
  // Worded as the importer's own entry.
  if (counts.scaled_parts > 0) {
    report.record("length_unit", counts.scaled_parts, EntityStatus::approximate,
                  counts.length_unit_note);
  }
  return report;
}

ReaderLimits limits_for(uint64_t text_size) {
  ReaderLimits limits;
  limits.address_space_bytes =
      qvo_core::ImportBudget::scaled(text_size, kAddressSpacePerByte, kAddressSpaceFloor);
  // Whole seconds, rounded up; a text too large for the product gets the
  // most there is.
  const uint64_t per_mib = qvo_core::ImportBudget::scaled(text_size, kSecondsPerMiB, 0);
  limits.cpu_seconds = kBaseSeconds + per_mib / kMiB + (per_mib % kMiB != 0);
  return limits;
}

uint64_t wall_clock_seconds(const ReaderLimits& limits) {
  return qvo_core::ImportBudget::scaled(limits.cpu_seconds, kWallClockPerCpuSecond, 0);
}

std::string signal_detail(int signal) {
  return "OCCT read: reader stopped by signal " + std::to_string(signal);
}

std::string cpu_limit_detail(const ReaderLimits& limits) {
  return "OCCT read: reader stopped by CPU time limit of " + std::to_string(limits.cpu_seconds) +
         " s";
}

std::string wall_clock_limit_detail(const ReaderLimits& limits) {
  return "OCCT read: reader stopped by wall-clock limit of " +
         std::to_string(wall_clock_seconds(limits)) + " s";
}

std::string memory_limit_detail(const ReaderLimits& limits) {
  return "OCCT read: reader stopped by memory limit of " +
         std::to_string(limits.address_space_bytes) + " bytes";
}

std::string input_header(std::string_view base_name) {
  return std::to_string(base_name.size()).append("\n").append(base_name);
}

bool split_input(std::string_view input, std::string_view& base_name, std::string_view& text) {
  const size_t line_end = input.find('\n');
  if (line_end == std::string_view::npos || line_end == 0) return false;
  uint64_t size = 0;
  const char* digits_end = input.data() + line_end;
  const auto [end, error] = std::from_chars(input.data(), digits_end, size);
  if (error != std::errc() || end != digits_end || size > input.size() - line_end - 1) return false;
  base_name = input.substr(line_end + 1, size);
  text = input.substr(line_end + 1 + size);
  return true;
}

void write_answer(JsonWriter& w, const Reading& reading) {
  w.open_object();
  w.key("parts");
  qvo_core::write_json(w, reading.parts);
  w.key("counts");
  write_counts(w, reading.counts);
  w.close_object();
}

void write_refusal(JsonWriter& w, std::string_view detail) {
  w.open_object();
  w.key("refused");
  w.string(detail);
  w.close_object();
}

Reading read_answer(std::string_view bytes) {
  static constexpr Field kFields[] = {{"parts", Presence::optional},
                                      {"counts", Presence::optional},
                                      {"refused", Presence::optional}};
  static constexpr RecordSpec kSpec{"struct Answer", "struct Answer with 3 elements", kFields};
  Reading reading;
  bool has_parts = false, has_counts = false;
  std::optional<std::string> refused;
  qvo_json::read_all(bytes, qvo_json::InputKind::bytes, [&](JsonReader& r) {
    qvo_json::read_record(r, kSpec, [&](std::size_t field) {
      switch (field) {
        case 0:
          r.read_list([&] { qvo_core::read_json(r, reading.parts.emplace_back()); });
          has_parts = true;
          break;
        case 1:
          read_counts(r, reading.counts);
          has_counts = true;
          break;
        case 2:
          refused = r.read_string();
          break;
      }
    });
  });
  if (refused) throw StepError::parse(*refused);
  if (!has_parts || !has_counts) throw qvo_json::JsonReadError("answer without parts or counts");
  return reading;
}

}  // namespace qvo_step::bridge_fallback
