// from_binary on arbitrary bytes: every input ends in a document or an
// IoError, never a crash, a sanitizer report or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/io.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  try {
    qvo_io::from_binary(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const qvo_io::IoError&) {
  }
  return 0;
}
