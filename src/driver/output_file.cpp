#include "driver/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace qvo {

namespace {

constexpr int kNameAttempts = 64;

std::string directory_prefix(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Unique within the process by the counter; the clock separates processes
// that reuse a pid, and O_EXCL catches whatever still collides.
std::string temporary_name(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  char suffix[80];
  std::snprintf(suffix, sizeof suffix, ".qvo-tmp-%ld-%u-%llx", static_cast<long>(::getpid()),
                counter.fetch_add(1), static_cast<unsigned long long>(ticks));
  return directory_prefix(path) + suffix;
}

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Creates a temporary file that did not exist before; the kernel applies the
// umask to the 0666 mode, as a plain create of the target would.
int create_temporary(const std::string& path, std::string& name) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = temporary_name(path);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

int replace_file(const std::string& path, std::string_view bytes) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  std::string temp;
  const int fd = create_temporary(path, temp);
  if (fd < 0) return errno;
  int error = write_all(fd, bytes);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) ::unlink(temp.c_str());
  return error;
}

}  // namespace qvo
