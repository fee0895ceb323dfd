// Document storage: the .qvo text file and the .qvob binary container,
// chosen by the path's extension or, when loading, by the leading bytes.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/os_files.hpp"
#include "core/model.hpp"

namespace qvo_io {

enum class IoErrorKind { Parse, Io, UnsupportedExtension, Json };

class IoError : public qvo_core::KindError<IoErrorKind> {
 public:
  // "parse error: {message}".
  static IoError parse(std::string_view message);
  // An operating-system error number: "{strerror} (os error {errno})".
  static IoError os(int error_number);
  // One of the fixed I/O texts the storage layer itself produces.
  static IoError io(std::string_view text);
  static IoError unsupported_extension(std::string_view path);
  // A JSON reader error, its text unchanged.
  static IoError json(std::string_view text);

 private:
  using KindError::KindError;
};

qvo_core::Document load(const std::string& path);
void save(const qvo_core::Document& doc, const std::string& path);

// The .qvo text: the "#qvo {schema_version}" header line, then indented JSON.
std::string to_text(const qvo_core::Document& doc);
qvo_core::Document from_text(std::string_view text);

// The .qvob container: version 3 written, versions 1 to 3 read.
std::string to_binary(const qvo_core::Document& doc);
// The same bytes written to `out` as they are made, never whole in memory.
void write_binary(const qvo_core::Document& doc, qvo_core::OutputFile& out);
qvo_core::Document from_binary(std::string_view bytes);
// The container from an open file whose first bytes, if any, are
// `already_read`: what from_binary gives for the whole file.
qvo_core::Document read_binary_file(qvo_core::ReadFile& file, std::string_view already_read);

}  // namespace qvo_io
