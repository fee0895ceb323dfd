/*
 * Parses the group-name metadata as a JSON array of strings, read from bytes and so checked as
 * UTF-8, and turns any JSON read error, including trailing text, into an empty optional.
 */
#include "io/group_names.hpp"

#include "json/json_reader.hpp"

namespace qvo_arrow::detail {

std::optional<std::vector<std::string>> parse_group_names(std::string_view text) {
  std::vector<std::string> names;
  try {
    qvo_json::JsonReader r(text, qvo_json::InputKind::bytes);
    r.read_list([&] { names.push_back(r.read_string()); });
    r.finish();
  } catch (const qvo_json::JsonReadError&) {
    return std::nullopt;
  }
  return names;
}

}  // namespace qvo_arrow::detail
