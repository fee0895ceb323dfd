// The reader is started with posix_spawn, never a bare fork of the caller
// (which may hold threads and locks), in a process group of its own so that a
// terminal's Ctrl-C reaches only the caller, which then ends the reader
// itself. It gets its input as an unnamed file and answers through a pipe;
// standard output and error lead to /dev/null.
#include "step/bridge/reader_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <utility>

#include "base/interrupt.hpp"
#include "base/os_files.hpp"
#include "json/json_reader.hpp"
#include "step/step_error.hpp"

extern char** environ;

namespace qvo_step::bridge_fallback {

namespace {

using Clock = std::chrono::steady_clock;

// The interrupt hook is asked at least this often while the reader runs.
constexpr int kPollMillis = 100;
constexpr size_t kReadChunk = size_t{1} << 16;
// Descriptors handed over sit above the ones they become in the reader, so
// that no hand-over lands a descriptor on itself (which would keep its
// close-on-exec flag).
constexpr int kFirstPrivateFd = kAnswerFd + 1;
// Far past any real limit, and within the clock's range.
constexpr uint64_t kMaxWallClockSeconds = uint64_t{1} << 32;
// Between looks at a reader that closed its answer but has not ended yet.
constexpr long kReapPauseNanos = 1'000'000;

[[noreturn]] void fail(std::string_view what) {
  throw StepError::parse(std::string("OCCT read: ").append(what));
}

[[noreturn]] void fail_os(std::string_view what, int errnum) {
  fail(std::string(what).append(": ").append(qvo_core::os_error_text(errnum)));
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

Fd above_standard(Fd fd, std::string_view what) {
  if (fd.get() >= kFirstPrivateFd) return fd;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, kFirstPrivateFd);
  if (moved < 0) fail_os(what, errno);
  return Fd(moved);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail_os("handing the text over", n < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// The input stream in an unnamed file, read from its start.
Fd input_file(std::string_view base_name, const HandedText& text) {
  int fd = ::memfd_create("qvo-step-text", MFD_CLOEXEC);
  if (fd < 0) fd = ::open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) fail_os("handing the text over", errno);
  Fd file = above_standard(Fd(fd), "handing the text over");
  write_all(file.get(), input_header(base_name));
  for (const std::string_view piece : text.pieces()) write_all(file.get(), piece);
  if (::lseek(file.get(), 0, SEEK_SET) != 0) fail_os("handing the text over", errno);
  return file;
}

struct Pipe {
  Fd read_end;
  Fd write_end;
};

Pipe answer_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) fail_os("opening the answer pipe", errno);
  Fd read_end(fds[0]), write_end(fds[1]);
  return {above_standard(std::move(read_end), "opening the answer pipe"),
          above_standard(std::move(write_end), "opening the answer pipe")};
}

void check_spawn_setup(int rc) {
  if (rc != 0) fail_os("starting the reader", rc);
}

// A posix_spawn setting (file actions, attributes) for one start.
template <class T, int (*init)(T*), int (*destroy)(T*)>
class SpawnSetting {
 public:
  SpawnSetting() { check_spawn_setup(init(&value_)); }
  ~SpawnSetting() { destroy(&value_); }
  SpawnSetting(const SpawnSetting&) = delete;
  SpawnSetting& operator=(const SpawnSetting&) = delete;
  T* get() { return &value_; }

 private:
  T value_;
};

using SpawnActions = SpawnSetting<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                  ::posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnSetting<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

// The reader starts with every signal at its default action and none
// blocked, whatever the caller set: a limit passed must end it.
void set_clean_signals(SpawnAttributes& attributes) {
  sigset_t none, all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  check_spawn_setup(::posix_spawnattr_setsigmask(attributes.get(), &none));
  check_spawn_setup(::posix_spawnattr_setsigdefault(attributes.get(), &all));
  check_spawn_setup(::posix_spawnattr_setpgroup(attributes.get(), 0));
  check_spawn_setup(::posix_spawnattr_setflags(
      attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP));
}

pid_t spawn_reader(const std::string& executable, int input_fd, int answer_fd,
                   const ReaderLimits& limits) {
  SpawnActions actions;
  check_spawn_setup(::posix_spawn_file_actions_adddup2(actions.get(), input_fd, STDIN_FILENO));
  check_spawn_setup(::posix_spawn_file_actions_adddup2(actions.get(), answer_fd, kAnswerFd));
  for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
    check_spawn_setup(
        ::posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", O_WRONLY, 0));
  }
  SpawnAttributes attributes;
  set_clean_signals(attributes);
  std::string program = executable;
  std::string address_space = std::to_string(limits.address_space_bytes);
  std::string seconds = std::to_string(limits.cpu_seconds);
  std::string entries = std::to_string(limits.entries);
  std::string parent = std::to_string(::getpid());
  char* argv[] = {program.data(), address_space.data(), seconds.data(),
                  entries.data(), parent.data(),        nullptr};
  pid_t pid = 0;
  const int rc =
      ::posix_spawn(&pid, executable.c_str(), actions.get(), attributes.get(), argv, environ);
  if (rc != 0) fail_os("reader not available: " + executable, rc);
  return pid;
}

// The started reader. Whatever way the caller leaves (an interrupt, a
// failure, its thread ended while it waited), the reader is killed and reaped
// first: no process outlives the call.
class ReaderProcess {
 public:
  explicit ReaderProcess(pid_t pid) : pid_(pid) {}
  ReaderProcess(const ReaderProcess&) = delete;
  ReaderProcess& operator=(const ReaderProcess&) = delete;
  ~ReaderProcess() {
    if (!ended_) kill_and_reap();
  }

  // True once the reader has ended and is reaped.
  bool try_reap() { return reap(WNOHANG); }
  void kill_and_reap() {
    ::kill(pid_, SIGKILL);
    reap(0);
  }

  bool ended() const { return ended_; }
  // Known only when the reaping was ours (someone else may reap a child
  // when the caller ignores SIGCHLD).
  bool status_known() const { return status_known_; }
  int status() const { return status_; }
  double cpu_seconds() const {
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage_.ru_utime) + seconds(usage_.ru_stime);
  }

 private:
  bool reap(int options) {
    while (!ended_) {
      const pid_t got = ::wait4(pid_, &status_, options, &usage_);
      if (got == pid_) {
        ended_ = status_known_ = true;
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else if (got < 0) {
        ended_ = true;  // ECHILD: reaped elsewhere
      } else {
        return false;  // WNOHANG: still running
      }
    }
    return true;
  }

  pid_t pid_;
  bool ended_ = false;
  bool status_known_ = false;
  int status_ = 0;
  rusage usage_{};
};

enum class Stop { answered, wall_clock, memory_limit };

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, kPollMillis));
}

// Reads the answer until the reader closes it, asking the interrupt hook in
// between; ends the reader when it passes a limit.
Stop collect_answer(int fd, Clock::time_point deadline, const ReaderLimits& limits,
                    std::string& answer) {
  while (true) {
    qvo_core::check_interrupt();
    if (Clock::now() >= deadline) return Stop::wall_clock;
    pollfd ready{fd, POLLIN, 0};
    // Ending the wait may change errno: it is kept first.
    const auto [n, poll_errno] = qvo_core::while_waiting([&] {
      const int polled = ::poll(&ready, 1, millis_until(deadline));
      return std::pair{polled, errno};
    });
    if (n < 0 && poll_errno != EINTR) fail_os("waiting for the reader", poll_errno);
    if (n <= 0) continue;
    const size_t used = answer.size();
    if (used + kReadChunk > limits.address_space_bytes) return Stop::memory_limit;
    answer.resize(used + kReadChunk);
    const ssize_t got = ::read(fd, answer.data() + used, kReadChunk);
    answer.resize(used + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0) return Stop::answered;
    if (got < 0 && errno != EINTR && errno != EAGAIN) fail_os("reading the answer", errno);
  }
}

// A reader that closed its answer is ending; wait for it the same way.
Stop wait_for_end(ReaderProcess& reader, Clock::time_point deadline) {
  while (!reader.try_reap()) {
    qvo_core::check_interrupt();
    if (Clock::now() >= deadline) return Stop::wall_clock;
    const timespec pause{0, kReapPauseNanos};
    qvo_core::while_waiting([&] { return ::nanosleep(&pause, nullptr); });
  }
  return Stop::answered;
}

// What the reader's end and answer come to.
Reading outcome(const ReaderProcess& reader, const std::string& executable,
                const ReaderLimits& limits, std::string_view answer) {
  if (reader.status_known()) {
    const int status = reader.status();
    if (WIFSIGNALED(status)) {
      const int signal = WTERMSIG(status);
      // Past the CPU limit the kernel sends SIGXCPU, past its hard twin SIGKILL.
      if (signal == SIGXCPU ||
          (signal == SIGKILL && reader.cpu_seconds() >= static_cast<double>(limits.cpu_seconds))) {
        throw StepError::parse(cpu_limit_detail(limits));
      }
      throw StepError::parse(signal_detail(signal));
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kExitOutOfMemory) throw StepError::parse(memory_limit_detail(limits));
    if (code == kExitCannotStart) fail("reader not available: " + executable + " cannot start");
    if (code != 0) fail("reader ended with exit status " + std::to_string(code));
  }
  try {
    return read_answer(answer);
  } catch (const qvo_json::JsonReadError& e) {
    fail("unreadable answer from the reader: " + e.text());
  }
}

}  // namespace

Reading read_in_child(const std::string& executable, std::string_view text,
                      std::string_view base_name, const ReaderLimits& limits) {
  qvo_core::check_interrupt();
  const HandedText handed(text);
  Fd input = input_file(base_name, handed);
  Pipe pipe = answer_pipe();
  ReaderProcess reader(spawn_reader(executable, input.get(), pipe.write_end.get(), limits));
  const Clock::time_point deadline =
      Clock::now() +
      std::chrono::seconds(std::min<uint64_t>(wall_clock_seconds(limits), kMaxWallClockSeconds));
  // The reader holds its own copies; the answer ends when the reader's closes.
  pipe.write_end.reset();
  input.reset();

  std::string answer;
  Stop stop = collect_answer(pipe.read_end.get(), deadline, limits, answer);
  if (stop == Stop::answered) stop = wait_for_end(reader, deadline);
  if (!reader.ended()) reader.kill_and_reap();
  // A Ctrl-C that also reached the reader is the caller's interrupt, not a
  // crash of the reader.
  qvo_core::check_interrupt();
  if (stop == Stop::wall_clock) throw StepError::parse(wall_clock_limit_detail(limits));
  if (stop == Stop::memory_limit) throw StepError::parse(memory_limit_detail(limits));
  Reading reading = outcome(reader, executable, limits, answer);
  handed.restore_names(reading.parts);
  return reading;
}

}  // namespace qvo_step::bridge_fallback
