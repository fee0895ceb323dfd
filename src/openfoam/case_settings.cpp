/*
 * Reads what a case says beside its mesh: nu from transportProperties, three controlDict keys,
 * whether turbulenceProperties exists, the U and p fields of one time directory, and time
 * directories holding their own polyMesh. The text scanners work line by line on trimmed lines.
 * Time directories are the entries whose names parse as numbers, sorted by `earlier` so that
 * find_time_dir and find_time_meshes see the same order. read_case_settings ties these together,
 * treating a missing or unreadable optional file as absent.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/input.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "openfoam/case.hpp"
#include "openfoam/paths.hpp"

namespace qvo_openfoam {

using qvo_core::text::LineCursor;
using qvo_core::text::parse_f64;
using qvo_core::text::WsSplitter;
using qvo_core::utf8::is_utf8;
using qvo_core::utf8::trim_white_space;

namespace {

// Drops every trailing ';': "1e-05;;" becomes "1e-05".
std::string_view without_trailing_semicolons(std::string_view word) {
  while (!word.empty() && word.back() == ';') word.remove_suffix(1);
  return word;
}

bool is_number(std::string_view text) {
  double value = 0.0;
  return parse_f64(text, value);
}

bool is_space_or_tab(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::optional<std::string> extract_nu(std::string_view text) {
  if (!is_utf8(text)) return std::nullopt;
  LineCursor lines(text);
  std::string_view line;
  while (lines.next(line)) {
    line = trim_white_space(line);
    // The space or tab after "nu" keeps longer names such as "nuTilda" from matching; a bare "nu"
    // line is skipped.
    if (line.size() < 3 || line[0] != 'n' || line[1] != 'u' || !is_space_or_tab(line[2])) continue;
    WsSplitter split(trim_white_space(line.substr(2)));
    std::string_view piece, last;
    while (split.next(piece)) last = piece;
    last = without_trailing_semicolons(last);
    if (is_number(last)) return std::string(last);
  }
  return std::nullopt;
}

std::optional<std::string> extract_keyword(std::string_view text, std::string_view keyword) {
  if (!is_utf8(text) || !is_utf8(keyword)) return std::nullopt;
  LineCursor lines(text);
  std::string_view line;
  while (lines.next(line)) {
    line = trim_white_space(line);
    if (!line.starts_with(keyword)) continue;
    WsSplitter split(line.substr(keyword.size()));
    std::string_view word;
    // A line holding only the keyword yields no word, so the search continues.
    if (split.next(word)) return std::string(without_trailing_semicolons(word));
  }
  return std::nullopt;
}

namespace {

struct TimeCandidate {
  double value;
  std::string name;
};

// Numbers ascending, not-a-number after every number, equal values by their
// name bytes: a true ordering, so the choice never depends on the listing.
bool earlier(const TimeCandidate& a, const TimeCandidate& b) {
  const bool a_nan = std::isnan(a.value);
  const bool b_nan = std::isnan(b.value);
  // Exactly one is not-a-number: `a` comes first only when it is the number.
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a.value != b.value) return a.value < b.value;
  return a.name < b.name;
}

std::vector<TimeCandidate> time_candidates(const std::string& case_dir) {
  namespace fs = std::filesystem;
  std::vector<TimeCandidate> out;
  std::error_code ec;
  // Any iteration error ends the loop quietly, so an unreadable case directory has no candidates.
  for (fs::directory_iterator it(case_dir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::error_code type_ec;
    // symlink_status does not follow links, so a link to a directory is not taken as a time
    // directory.
    const fs::file_status status = it->symlink_status(type_ec);
    if (type_ec || !fs::is_directory(status)) continue;
    std::string name = it->path().filename().string();
    double value = 0.0;
    // Names such as "0" or "0.5" parse; "constant" and "system" do not.
    if (!is_utf8(name) || !parse_f64(name, value)) continue;
    out.push_back({value, std::move(name)});
  }
  return out;
}

}  // namespace

std::optional<std::string> find_time_dir(const std::string& case_dir) {
  // A path with NUL cannot reach the file system intact, so it finds no time directory.
  if (case_dir.find('\0') != std::string::npos) return std::nullopt;
  std::vector<TimeCandidate> candidates = time_candidates(case_dir);
  if (candidates.empty()) return std::nullopt;
  std::sort(candidates.begin(), candidates.end(), earlier);
  // Zero wins over smaller values: with -1, 0 and 2 the choice is "0"; as the list is sorted, of
  // "0" and "0.0" the byte-smaller "0" is found first.
  const auto zero = std::find_if(candidates.begin(), candidates.end(),
                                 [](const TimeCandidate& c) { return c.value == 0.0; });
  // Without a zero the smallest is chosen: of 0.5 and 1, "0.5".
  const TimeCandidate& chosen = zero != candidates.end() ? *zero : candidates.front();
  return join_path(case_dir, chosen.name);
}

std::vector<std::string> find_time_meshes(const std::string& case_dir) {
  std::vector<std::string> meshes;
  if (case_dir.find('\0') != std::string::npos) return meshes;
  std::vector<TimeCandidate> candidates = time_candidates(case_dir);
  std::sort(candidates.begin(), candidates.end(), earlier);
  for (const TimeCandidate& c : candidates) {
    // The kept name is relative to the case ("1/polyMesh"); only the existence check uses the full
    // path.
    std::string mesh = join_path(c.name, "polyMesh");
    if (is_directory(join_path(case_dir, mesh))) meshes.push_back(std::move(mesh));
  }
  return meshes;
}

namespace {

// An optional file that is absent, unreadable or not UTF-8 counts as absent.
std::optional<qvo_core::Bytes> read_optional_text(const std::string& path) {
  try {
    // Only OpenfoamError is caught; any other exception passes through.
    return qvo_core::read_input_text(path, OpenfoamError::io);
  } catch (const OpenfoamError&) {
    return std::nullopt;
  }
}

std::string control_dict_values(std::string_view text) {
  std::string joined;
  // Fixed key order and single spaces: "application=a deltaT=1 endTime=10", with absent keys left
  // out.
  for (const char* key : {"application", "deltaT", "endTime"}) {
    if (std::optional<std::string> value = extract_keyword(text, key)) {
      if (!joined.empty()) joined += ' ';
      joined.append(key).append("=").append(*value);
    }
  }
  return joined;
}

}  // namespace

CaseSettings read_case_settings(const std::string& case_dir) {
  CaseSettings settings;
  if (auto text = read_optional_text(join_path(case_dir, "constant/transportProperties"))) {
    settings.nu = extract_nu(text->view());
  }
  // Only the file's existence is recorded; it is not read.
  settings.turbulence = path_exists(join_path(case_dir, "constant/turbulenceProperties"));
  if (auto text = read_optional_text(join_path(case_dir, "system/controlDict"))) {
    settings.control_dict = control_dict_values(text->view());
  }
  settings.time_meshes = find_time_meshes(case_dir);
  // The fields are looked for only in the one chosen time directory; with none, the list stays
  // empty.
  if (std::optional<std::string> time_dir = find_time_dir(case_dir)) {
    for (const char* field : {"U", "p"}) {
      if (path_exists(join_path(*time_dir, field))) settings.fields.emplace_back(field);
    }
  }
  return settings;
}

}  // namespace qvo_openfoam
