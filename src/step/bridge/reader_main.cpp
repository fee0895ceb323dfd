// qvo-occt-bridge: the fallback's OpenCASCADE reading, one text per process.
//   qvo-occt-bridge <address space bytes> <CPU seconds> <entries> <parent pid>
// Reads the input stream (handover.hpp) on standard input and writes the
// answer on descriptor 3. The limits are set before anything is read; the
// process ends with _exit so that nothing of OpenCASCADE's is torn down.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "json/json_writer.hpp"
#include "step/bridge/handover.hpp"
#include "step/bridge/occt_reader.hpp"
#include "step/step_error.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define QVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVO_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef QVO_ADDRESS_SANITIZER
// The sanitizer's shadow takes terabytes of address space, so no address
// space limit can stand under it; its own resident-size limit stands in.
extern "C" const char* __asan_default_options() {
  return "hard_rss_limit_mb=2048";
}
#endif

namespace {

using namespace qvo_step::bridge_fallback;

#ifdef QVO_ADDRESS_SANITIZER
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr size_t kAnswerChunk = size_t{1} << 16;

bool parse_u64(const char* text, uint64_t& out) {
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, out);
  return error == std::errc() && stop == end && stop != text;
}

// Nothing of the caller's but the hand-over descriptors stays open.
void close_inherited_descriptors() {
  if (::syscall(SYS_close_range, kAnswerFd + 1, ~0U, 0) == 0) return;
  const long most = ::sysconf(_SC_OPEN_MAX);
  for (long fd = kAnswerFd + 1; fd < most; ++fd) ::close(static_cast<int>(fd));
}

// Ends with the caller: a caller killed while it waits leaves no reader.
bool follow_parent(uint64_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  return static_cast<uint64_t>(::getppid()) == parent;
}

void set_limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit limit{soft, hard};
  ::setrlimit(resource, &limit);
}

// Under a sanitizer no address space limit is set (see above), and its fault
// handlers are undone so that a crash ends the process by its signal, as
// without it.
void set_limits(const ReaderLimits& limits) {
  set_limit(RLIMIT_CORE, 0, 0);
  ::prctl(PR_SET_DUMPABLE, 0);
  set_limit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 1);
  if (!kSanitized) {
    set_limit(RLIMIT_AS, limits.address_space_bytes, limits.address_space_bytes);
  } else {
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(signal, SIG_DFL);
  }
}

// The whole input, mapped; empty on failure.
std::string_view map_input() {
  struct stat info {};
  if (::fstat(STDIN_FILENO, &info) != 0 || info.st_size <= 0) return {};
  const size_t size = static_cast<size_t>(info.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
  if (data == MAP_FAILED) return {};
  return {static_cast<const char*>(data), size};
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(kAnswerFd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Streams the answer out as it is written, so that it never lies in memory
// whole.
template <class Write>
bool send_answer(Write write) {
  std::string buffer;
  bool sent = true;
  qvo_json::JsonWriter w(buffer, qvo_json::JsonLayout::compact);
  w.set_sink([&](std::string_view chunk) { sent = sent && write_all(chunk); }, kAnswerChunk);
  write(w);
  w.flush();
  return sent;
}

std::string one_line_utf8(std::string_view text) {
  std::string line =
      qvo_core::utf8::is_utf8(text) ? std::string(text) : qvo_core::utf8::to_lossy(text);
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return line;
}

bool send_refusal(std::string_view detail) {
  return send_answer([&](qvo_json::JsonWriter& w) { write_refusal(w, one_line_utf8(detail)); });
}

int read_and_answer(std::string_view input, uint64_t entry_limit) {
  std::string_view base_name, text;
  if (!split_input(input, base_name, text)) return kExitBadInvocation;
  bool sent = false;
  try {
    const Reading reading = read_with_occt(text, base_name, entry_limit);
    sent = send_answer([&](qvo_json::JsonWriter& w) { write_answer(w, reading); });
  } catch (const qvo_step::StepError& e) {
    sent = send_refusal(e.detail());
  } catch (const std::bad_alloc&) {
    return kExitOutOfMemory;
  } catch (const std::exception& e) {
    sent = send_refusal(std::string("OCCT read: ").append(e.what()));
  } catch (...) {
    sent = send_refusal("OCCT read: unknown failure");
  }
  return sent ? 0 : kExitBadInvocation;
}

}  // namespace

int main(int argc, char** argv) {
  close_inherited_descriptors();
  ReaderLimits limits;
  uint64_t parent = 0;
  if (argc != 5 || !parse_u64(argv[1], limits.address_space_bytes) ||
      !parse_u64(argv[2], limits.cpu_seconds) || !parse_u64(argv[3], limits.entries) ||
      !parse_u64(argv[4], parent) || !follow_parent(parent)) {
    ::_exit(kExitBadInvocation);
  }
  set_limits(limits);
  int status = kExitBadInvocation;
  try {
    status = read_and_answer(map_input(), limits.entries);
  } catch (const std::bad_alloc&) {
    status = kExitOutOfMemory;
  } catch (...) {
  }
  ::_exit(status);
}
