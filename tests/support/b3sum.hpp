// The digest of a byte string as the outside b3sum tool computes it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qvo_test {

// The digest of `bytes` as the b3sum tool computes it.
inline std::string b3sum(const std::string& bytes) {
  char path[] = "/tmp/qvo_b3_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  std::string digest;
  if (written) {
    const std::string cmd = std::string("b3sum --no-names ") + path;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char line[128] = {};
      if (std::fgets(line, sizeof line, p)) digest = line;
      pclose(p);
    }
  }
  std::remove(path);
  while (!digest.empty() && (digest.back() == '\n' || digest.back() == ' ')) digest.pop_back();
  return digest;
}

}  // namespace qvo_test
