// from_binary on arbitrary bytes: every input ends in a document or an
// IoError, never a crash, a sanitizer report or an unbounded allocation.
// The same bytes read from a file (which streams the writer's own form
// instead of holding the file whole) give the same document or the same
// error.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "io/io.hpp"

namespace {

template <class Read>
std::string outcome(Read read) {
  try {
    return "document " + qvo_io::to_binary(read());
  } catch (const qvo_io::IoError& e) {
    return "error " + e.text();
  } catch (const qvo_core::OsError& e) {
    return "os error " + std::string(e.what());
  }
}

// One in-memory file for every input, named through /proc.
int memory_file() {
  static const int fd = ::memfd_create("fuzz_qvob", MFD_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string in_memory = outcome([&] { return qvo_io::from_binary(bytes); });
  const int fd = memory_file();
  if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const std::string from_file = outcome([&] {
    qvo_core::ReadFile file(path);
    return qvo_io::read_binary_file(file, {});
  });
  if (from_file != in_memory) std::abort();
  return 0;
}
