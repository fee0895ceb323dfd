#include "io/io.hpp"

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/os_files.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace qvo_io {

namespace utf8 = qvo_core::utf8;

namespace {

constexpr std::string_view kHeaderPrefix = "#qvo ";

// Storage folds the case of its own extensions.
std::optional<std::string> extension_of(std::string_view path) {
  const auto exact = qvo_core::paths::extension_of(path);
  if (!exact) return std::nullopt;
  std::string ext(*exact);
  for (char& c : ext) c = qvo_core::text::ascii_lower(c);
  return ext;
}

}  // namespace

IoError IoError::parse(std::string_view message) {
  return IoError(Kind::Parse, "parse error: ", message);
}

IoError IoError::os(int error_number) {
  return IoError(Kind::Io, "", qvo_core::os_error_text(error_number));
}

IoError IoError::io(std::string_view text) {
  return IoError(Kind::Io, "", text);
}

IoError IoError::unsupported_extension(std::string_view path) {
  return IoError(Kind::UnsupportedExtension, "unsupported extension: ",
                 qvo_core::text::quote(utf8::to_lossy(path), qvo_core::text::kPathQuoteMaxChars));
}

IoError IoError::json(std::string_view text) {
  return IoError(Kind::Json, "", text);
}

std::string to_text(const qvo_core::Document& doc) {
  std::string out;
  out.reserve(kHeaderPrefix.size() + doc.schema_version.size() + 1 +
              qvo_core::estimate_json_size(doc, qvo_json::JsonLayout::indented));
  out.append(kHeaderPrefix);
  out.append(doc.schema_version);
  out.push_back('\n');
  qvo_json::JsonWriter w(out, qvo_json::JsonLayout::indented);
  qvo_core::write_json(w, doc);
  return out;
}

namespace {

[[noreturn]] void refuse_version(std::string_view version) {
  std::string supported;
  for (const auto v : qvo_core::kReadableSchemaVersions) {
    if (!supported.empty()) supported += ", ";
    supported += v;
  }
  throw IoError::parse("unsupported version '" + qvo_core::text::quote(version) +
                       "', supported: " + supported);
}

// The header line (the text before the first line feed) checked as the
// loader checks it. Only its start is trimmed before the prefix is compared:
// "#qvo " followed by nothing but white space names an empty version.
void check_header(std::string_view line) {
  const std::string_view header = utf8::trim_white_space(line);
  const std::string_view leading =
      line.substr(static_cast<std::size_t>(header.data() - line.data()));
  if (!leading.starts_with(kHeaderPrefix)) throw IoError::parse("missing #qvo header");
  const std::string_view version = utf8::trim_white_space(leading.substr(kHeaderPrefix.size()));
  for (const auto v : qvo_core::kReadableSchemaVersions) {
    if (version == v) return;
  }
  refuse_version(version);
}

}  // namespace

qvo_core::Document from_text(std::string_view text) {
  const auto line_feed = text.find('\n');
  if (line_feed == std::string_view::npos) throw IoError::parse("missing header line");
  check_header(text.substr(0, line_feed));
  try {
    return qvo_core::document_from_json_text(text.substr(line_feed + 1));
  } catch (const qvo_json::JsonReadError& e) {
    throw IoError::json(e.text());
  }
}

namespace {

bool is_json_white_space(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// A text file the loader would refuse is never written: the save would
// report success and leave a file that does not load. The refusal is the
// loader's own, for the text about to be written. The container keeps its
// version in the JSON section only and reads any.
void refuse_unloadable_text(std::string_view text, std::string_view version) {
  check_header(text.substr(0, text.find('\n')));
  // A version holding a line feed carries its rest into the body, ahead of
  // the JSON; only a whole read of that body tells what the loader says.
  const auto line_feed = version.find('\n');
  if (line_feed != std::string_view::npos && !is_json_white_space(version.substr(line_feed))) {
    (void)from_text(text);
  }
}

}  // namespace

static qvo_core::Document load_file(const std::string& path) {
  qvo_core::ReadFile file(path);
  const auto ext = extension_of(path);
  if (ext == "qvo") {
    const qvo_core::Bytes bytes = file.read_rest();
    if (utf8::first_fault(bytes.view())) throw IoError::io("stream did not contain valid UTF-8");
    return from_text(bytes.view());
  }
  if (ext == "qvob") return read_binary_file(file, {});

  char head[4];
  if (!file.read_exact(head, sizeof head)) throw IoError::io("failed to fill whole buffer");
  const std::string_view marker(head, sizeof head);
  if (marker == "#qvo") {
    const qvo_core::Bytes bytes = file.read_rest(marker);
    if (const auto fault = utf8::first_fault(bytes.view())) {
      throw IoError::parse(utf8::fault_text(*fault));
    }
    return from_text(bytes.view());
  }
  if (marker == "QVOB") return read_binary_file(file, marker);
  throw IoError::unsupported_extension(path);
}

qvo_core::Document load(const std::string& path) {
  try {
    return load_file(path);
  } catch (const qvo_core::OsError& e) {
    throw IoError::io(e.text());
  }
}

void save(const qvo_core::Document& doc, const std::string& path) {
  const auto ext = extension_of(path);
  if (ext != "qvo" && ext != "qvob") throw IoError::unsupported_extension(path);
  try {
    if (ext == "qvo") {
      const std::string text = to_text(doc);
      refuse_unloadable_text(text, doc.schema_version);
      qvo_core::write_file_atomically(path, text);
      return;
    }
    // Built before the file is opened would hold the whole container once
    // more; written as it is made, a failure still leaves no file.
    qvo_core::OutputFile out(path);
    write_binary(doc, out);
    out.commit();
  } catch (const qvo_core::OsError& e) {
    throw IoError::io(e.text());
  }
}

}  // namespace qvo_io
