// What the fallback and its reader process agree on: the limits a reading
// runs under, the input stream the reader is given, its exit statuses, the
// answer it writes back (the parts in the model's canonical JSON with the
// counts the report is made of, or the text of a refusal), and the report.
// Nothing here sees OpenCASCADE.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model.hpp"
#include "json/json_writer.hpp"

namespace qvo_step::bridge_fallback {

// What the walk over the solids met; the report is a function of it alone.
struct WalkCounts {
  uint64_t faces = 0;
  uint64_t edges = 0;
  // Edges over another curve than a line: their chord stands for it.
  uint64_t curved_edges = 0;
  // Faces whose NURBS form the reader could not give.
  uint64_t faces_without_surface = 0;
  // Parts whose lengths were scaled to millimetres from the file's unit, and
  // the note saying from what; none when the numbers are kept as written.
  uint64_t scaled_parts = 0;
  std::string length_unit_note;
  bool operator==(const WalkCounts&) const = default;
};

// The parts of a reading and its counts.
struct Reading {
  std::vector<qvo_core::Part> parts;
  WalkCounts counts;
};

// The fallback's report: vertices, edges and faces made, each noted with the
// reader label; then the length unit's entry where lengths were scaled.
qvo_core::FidelityReport bridge_report(const WalkCounts& counts);

// A reading stops at the first of these.
struct ReaderLimits {
  uint64_t address_space_bytes = 0;
  // Of CPU time; the wall clock allows kWallClockPerCpuSecond times as much.
  uint64_t cpu_seconds = 0;
  // The importer's expansion budget (step_entry_limit of the data section).
  uint64_t entries = 0;
};

// max(1 GiB, 48 x text size) of address space; 60 s plus 10 s per MiB of
// text of CPU time, rounded up to whole seconds.
ReaderLimits limits_for(uint64_t text_size);

// A reader on a busy machine gets a share of a core: its CPU time is what
// its text costs, its wall-clock time that divided by the share. The wall
// clock only stops a reader that waits instead of computing.
inline constexpr uint64_t kWallClockPerCpuSecond = 5;
uint64_t wall_clock_seconds(const ReaderLimits& limits);

// The one-line details of the refusals the limits and a crash give (without
// the "Parse error: " of the StepError).
std::string signal_detail(int signal);
std::string cpu_limit_detail(const ReaderLimits& limits);
std::string wall_clock_limit_detail(const ReaderLimits& limits);
std::string memory_limit_detail(const ReaderLimits& limits);

// OpenCASCADE refuses a text that holds a string of 16,381 bytes or more
// (as written, between its quotes). Such strings only name or describe
// things, so the text the reader is handed has each of them replaced by a
// short token of its own; a part named by one gets the string back, as the
// importer's own reader reads it. A text that leaves no short token free (a
// run of some 16,000 tildes before the tokens' stem) is handed as written.
// The other strings are handed as written, less their line breaks, which
// the importer's reader leaves out too.
class HandedText {
 public:
  // The pieces are views into `text`, which must outlive them.
  explicit HandedText(std::string_view text);
  explicit HandedText(std::string&&) = delete;
  HandedText(const HandedText&) = delete;
  HandedText& operator=(const HandedText&) = delete;

  // The handed text, in order: stretches of the text and tokens between them.
  const std::vector<std::string_view>& pieces() const { return pieces_; }
  void restore_names(std::vector<qvo_core::Part>& parts) const;

 private:
  std::vector<std::string_view> pieces_;
  // Found nowhere in the text: every token is the stem and its index.
  std::string stem_;
  // Token i stands for the string whose text (between the quotes) is
  // replaced[i]; the tokens' storage never moves.
  std::vector<std::string> tokens_;
  std::vector<std::string_view> replaced_;
  // The strings handed without their line breaks; their storage never
  // moves either.
  std::vector<std::string> unbroken_;
};

// The reader's exit statuses besides 0 (an answer was written in full).
inline constexpr int kExitBadInvocation = 2;
inline constexpr int kExitOutOfMemory = 3;
// The dynamic loader's own status when a library the reader needs is missing.
inline constexpr int kExitCannotStart = 127;

// The reader's file descriptors: the input stream on its standard input, the
// answer on this one; standard output and error lead nowhere.
inline constexpr int kAnswerFd = 3;

// The input stream: the byte count of the base name on a line of its own,
// the base name, then the text as read.
std::string input_header(std::string_view base_name);
// Splits an input stream into base name and text; false when it is not one.
bool split_input(std::string_view input, std::string_view& base_name, std::string_view& text);

// The answer, written through `w` (compact): {"parts":[...],"counts":{...}}
// for a reading, {"refused":"..."} for a refusal.
void write_answer(qvo_json::JsonWriter& w, const Reading& reading);
void write_refusal(qvo_json::JsonWriter& w, std::string_view detail);

// Reads an answer back: the reading, or the refusal's StepError (Parse);
// qvo_json::JsonReadError when the bytes are no answer.
Reading read_answer(std::string_view bytes);

}  // namespace qvo_step::bridge_fallback
