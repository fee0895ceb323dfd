// What every importer does first: the whole input in one buffer, the
// operating system's failure turned into the importer's own Io-kind error,
// and, for text formats, the bytes checked to be UTF-8.
#pragma once

#include <string>

#include "base/os_files.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

namespace qvo_core {

// `io_error(text)` makes the component's Io-kind error (its prefix before
// `text`), e.g. `qvo_fmt::FmtError::io`.
template <class IoErrorFactory>
Bytes read_input_bytes(const std::string& path, IoErrorFactory io_error) {
  try {
    return read_whole_file(path);
  } catch (const OsError& e) {
    throw io_error(e.text());
  }
}

// Invalid UTF-8 is the same Io-kind error, worded as text::kInvalidUtf8Text.
template <class IoErrorFactory>
void check_input_text(std::string_view bytes, IoErrorFactory io_error) {
  if (!utf8::is_utf8(bytes)) throw io_error(text::kInvalidUtf8Text);
}

template <class IoErrorFactory>
Bytes read_input_text(const std::string& path, IoErrorFactory io_error) {
  Bytes bytes = read_input_bytes(path, io_error);
  check_input_text(bytes.view(), io_error);
  return bytes;
}

}  // namespace qvo_core
