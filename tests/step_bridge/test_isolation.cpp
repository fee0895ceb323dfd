// The fallback's reading in a process of its own: texts that crash, exhaust
// or outlast OpenCASCADE are refusals in the caller, who lives on and keeps
// the importer's own result; the reader never outlives the call and nothing
// of OpenCASCADE is mapped here. This program links no OpenCASCADE library.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/interrupt.hpp"
#include "base/os_files.hpp"
#include "step/bridge/reader_process.hpp"
#include "step/bridge_fallback.hpp"
#include "step/reader.hpp"
#include "step/step.hpp"
#include "support/temp_dir.hpp"

namespace {

using qvo_step::StepError;
using qvo_step::bridge_fallback::import_bridge;
using qvo_step::bridge_fallback::read_in_child;
using qvo_step::bridge_fallback::ReaderLimits;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr const char* kSignal11 = "Parse error: OCCT read: reader stopped by signal 11";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) throw std::logic_error("not in the text: " + from);
  return text.replace(at, from.size(), to);
}

std::string fixture(const std::string& name) {
  const qvo_core::Bytes bytes = qvo_core::read_whole_file(std::string(QVO_SOURCE_DIR) +
                                                          "/tests/fixtures/step_bridge/" + name);
  return std::string(bytes.view());
}

// OpenCASCADE's box, read by the fallback directly.
std::string box() {
  return fixture("box_inch.step");
}

// The same box faceted (planes bounded by polygons): the importer's own
// mapping takes none of it and hands the file to the fallback.
std::string faceted_box() {
  return fixture("faceted_box.step");
}

const std::string kFirstPoint = "#12 = CARTESIAN_POINT('',(0.,0.,0.));";

std::string with_first_point(const std::string& point, const std::string& text = box()) {
  return replaced(text, kFirstPoint, "#12 = " + point + ";");
}

std::string listed(const std::string& item, int times) {
  std::string out = item;
  for (int i = 1; i < times; ++i) out.append(",").append(item);
  return out;
}

// In `text`, the loop `loop` of the first face #17 rewritten to list its
// first item `uses` times, and `solids` solids of the kind `solid` sharing
// one shell that lists that face `faces` times: a few kilobytes asking for
// solids x faces x uses edge uses.
std::string sharing_bomb(std::string text, const std::string& loop, const std::string& solid,
                         int solids, int faces, int uses) {
  const size_t first = loop.find("(#") + 1;
  const std::string item = loop.substr(first, loop.find_first_of(",)", first) - first);
  text = replaced(text, loop, loop.substr(0, first) + listed(item, uses) + "));");
  std::string extra = "#9000 = CLOSED_SHELL('',(" + listed("#17", faces) + "));\n";
  for (int s = 1; s <= solids; ++s) {
    extra += "#" + std::to_string(9000 + s) + " = " + solid + "('',#9000);\n";
  }
  return replaced(text, "ENDSEC;\nEND-ISO", extra + "ENDSEC;\nEND-ISO");
}

std::string sharing_bomb(int solids, int faces, int edges) {
  return sharing_bomb(box(), "#19 = EDGE_LOOP('',(#20,#55,#83,#111));", "MANIFOLD_SOLID_BREP",
                      solids, faces, edges);
}

std::string faceted_sharing_bomb(int solids, int faces, int corners) {
  return sharing_bomb(faceted_box(), "#19 = POLY_LOOP('',(#20,#21,#22,#23));", "FACETED_BREP",
                      solids, faces, corners);
}

// The importer's budget: 16 entries per character of the data section, and
// a floor.
std::string expansion_refusal(const std::string& text) {
  const std::size_t data = qvo_step::extract_section(text, "DATA;")->size();
  return "Parse error: content expands past " + std::to_string(16 * data + 65536) +
         " entries (knots, face edges and copied faces)";
}

std::string refusal_of(const std::string& text) {
  try {
    import_bridge(text, "box");
  } catch (const StepError& e) {
    EXPECT_EQ(e.kind(), qvo_step::StepErrorKind::Parse);
    return e.text();
  }
  return "no refusal";
}

// Reaped children leave none behind: waitpid has nothing to wait for.
bool no_child_left() {
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

struct BreakingCase {
  std::string name;
  std::string text;
  std::string refusal;
  bool needs_address_limit = false;
};

void expect_refusals(const std::vector<BreakingCase>& cases) {
  for (const BreakingCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_address_limit && kSanitized) continue;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(refusal_of(c.text), c.refusal);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(no_child_left());
  }
}

TEST(BridgeIsolation, TextsThatBreakOpenCascadeAreRefusals) {
  const std::string bomb = sharing_bomb(60, 300, 300);
  expect_refusals({
      {"edge that is itself",
       replaced(box(), "#20 = ORIENTED_EDGE('',*,*,#21,.F.);",
                "#20 = ORIENTED_EDGE('',*,*,#20,.F.);"),
       kSignal11},
      {"face bound at an edge",
       replaced(box(), "#18 = FACE_BOUND('',#19,.F.);", "#18 = FACE_BOUND('',#21,.F.);"),
       kSignal11},
      {"70,000 nested parentheses",
       with_first_point("CARTESIAN_POINT(''," + std::string(70000, '(') + std::string(70000, ')') +
                        ")"),
       kSignal11},
      {"shared shell, face and edge", bomb, expansion_refusal(bomb)},
      {"100,000 brackets", with_first_point("CARTESIAN_POINT(''," + std::string(100000, '[') + ")"),
       "Parse error: OCCT read: reader stopped by memory limit of 1073741824 bytes", true},
  });
}

// Through the importer: its own result stands, and its report says why the
// fallback gave nothing.
TEST(BridgeIsolation, ARefusedFallbackKeepsTheOwnResultAndIsReported) {
  const std::string bomb = faceted_sharing_bomb(60, 300, 300);
  const std::vector<BreakingCase> cases = {
      {"polygon corner at its polygon",
       replaced(faceted_box(), "#19 = POLY_LOOP('',(#20,#21,#22,#23));",
                "#19 = POLY_LOOP('',(#19,#21,#22,#23));"),
       kSignal11},
      {"bound at a point",
       replaced(faceted_box(), "#18 = FACE_BOUND('',#19,.T.);", "#18 = FACE_BOUND('',#20,.T.);"),
       kSignal11},
      {"shared shell, face and polygon", bomb, expansion_refusal(bomb)},
  };
  expect_refusals(cases);
  for (const BreakingCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_address_limit && kSanitized) continue;
    const auto [doc, report] = qvo_step::import_step_bytes(c.text, "box.step");
    EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-step");
    ASSERT_FALSE(doc.parts.empty());
    EXPECT_TRUE(doc.parts[0].geometry.brep()->faces.empty());
    ASSERT_FALSE(report.entities.empty());
    const qvo_core::EntityFidelity& last = report.entities.back();
    EXPECT_EQ(last.entity, "fallback");
    EXPECT_EQ(last.count, 0u);
    EXPECT_EQ(last.status, qvo_core::EntityStatus::dropped);
    EXPECT_EQ("Parse error: " + last.note.value_or(""), c.refusal);
    EXPECT_EQ(report.overall, qvo_core::Fidelity::degraded);
    EXPECT_TRUE(no_child_left());
  }
}

TEST(BridgeIsolation, TheUnbrokenFacetedBoxComesThroughTheFallback) {
  const auto [doc, report] = qvo_step::import_step_bytes(faceted_box(), "box.step");
  EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-step (OCCT bridge)");
  ASSERT_EQ(doc.parts.size(), 1u);
  EXPECT_EQ(doc.parts[0].name, "box");
  EXPECT_EQ(doc.parts[0].geometry.brep()->faces.size(), 6u);
  EXPECT_EQ(report.entities.at(1).count, 24u);
}

TEST(BridgeIsolation, TheBaseNameCrossesWhole) {
  // Line feeds, NUL and non-ASCII text in a name a caller may give.
  const std::string name("line\nfeed \0 \xC3\xA9", 14);
  const auto [parts, report] = import_bridge(box(), name);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].name, name);
}

TEST(BridgeIsolation, NothingOfOpenCascadeIsMappedAndNoDescriptorIsLeft) {
  const auto open_descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const auto before = open_descriptors();
  for (int i = 0; i < 3; ++i) import_bridge(box(), "box");
  EXPECT_EQ(open_descriptors(), before);
  std::ifstream maps("/proc/self/maps");
  const std::string mapped((std::istreambuf_iterator<char>(maps)),
                           std::istreambuf_iterator<char>());
  EXPECT_EQ(mapped.find("libTK"), std::string::npos);
  EXPECT_TRUE(no_child_left());
}

// ---------------------------------------------------------------------------
// The caller's side against stand-ins for the reader: how each way a reader
// can end comes back, and that none outlives the call.

class ReaderEnds : public ::testing::Test {
 protected:
  // A reader that runs `script` (given the limits and the caller's process
  // id as arguments).
  std::string reader(const std::string& script) {
    const std::string path =
        dir_.write("reader" + std::to_string(count_++), "#!/bin/sh\n" + script);
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string refusal(const std::string& executable, const ReaderLimits& limits = {1 << 30, 5}) {
    try {
      read_in_child(executable, "text", "base", limits);
    } catch (const StepError& e) {
      return e.text();
    }
    return "no refusal";
  }

  qvo_test::TempDir dir_;
  int count_ = 0;
};

TEST_F(ReaderEnds, EveryEndIsARefusalOfOneLine) {
  const std::string unreadable = "Parse error: OCCT read: unreadable answer from the reader: ";
  struct Case {
    std::string script;
    std::string refusal;  // "{}" stands for the reader's path
    bool whole = true;    // else the refusal's beginning
  };
  const std::vector<Case> cases = {
      {"printf '{\"refused\":\"OCCT read: no solid in the model\"}' >&3",
       "Parse error: OCCT read: no solid in the model"},
      {"printf '{\"parts\":[' >&3", unreadable, false},
      {"printf '{\"parts\":[]}' >&3", unreadable, false},
      {"printf 'garbage' >&3", unreadable, false},
      {"true", unreadable, false},
      {"kill -SEGV $$", kSignal11},
      {"kill -ABRT $$", "Parse error: OCCT read: reader stopped by signal 6"},
      {"kill -XCPU $$", "Parse error: OCCT read: reader stopped by CPU time limit of 5 s"},
      {"exit 3", "Parse error: OCCT read: reader stopped by memory limit of 1073741824 bytes"},
      {"exit 5", "Parse error: OCCT read: reader ended with exit status 5"},
      {"exit 127", "Parse error: OCCT read: reader not available: {} cannot start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const std::string executable = reader(c.script);
    std::string want = c.refusal;
    if (const size_t at = want.find("{}"); at != std::string::npos) want.replace(at, 2, executable);
    const std::string got = refusal(executable);
    EXPECT_EQ(c.whole ? got : got.substr(0, want.size()), want) << got;
    EXPECT_EQ(got.find('\n'), std::string::npos);
    EXPECT_TRUE(no_child_left());
  }
}

TEST_F(ReaderEnds, TheReaderSeesOnlyItsInputAndLimits) {
  // Standard output and error lead nowhere; the input stream is the base
  // name's byte count, the base name and the text, and nothing else of the
  // caller's unnamed files is open.
  const std::string executable = reader(
      "echo out; echo err >&2\n"
      "printf '{\"refused\":\"%s|%s|%s|%s|%s|%s|%s\"}' \"$1\" \"$2\" \"$3\" \"$4\" "
      "\"$(tr '\\n' ' ')\" "
      "\"$(readlink /proc/$$/fd/2)\" \"$(ls -l /proc/$$/fd | grep -c memfd)\" >&3");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const std::string text = refusal(executable, {123456789, 7, 4242});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(text, "Parse error: 123456789|7|4242|" + std::to_string(::getpid()) +
                      "|4 basetext|/dev/null|1");
}

// What the reader is handed: strings OpenCASCADE would refuse become tokens,
// everything else stays byte for byte.
TEST(BridgeHandover, OnlyStringsTooLongForOpenCascadeAreReplaced) {
  using qvo_step::bridge_fallback::HandedText;
  const std::string limit(16381, 'x'), below(16380, 'x');
  // Doubled quotes count as written; a quote in a comment opens no string.
  const std::string doubled = std::string(8190, 'x') + "''" + std::string(8189, 'x');
  // 16,379 characters in 16,381 bytes.
  const std::string wide = std::string(16377, 'x') + "\xC3\xA9\xC3\xA9";
  struct Case {
    std::string name, text, handed;
  };
  const std::vector<Case> cases = {
      {"below the limit", "A('" + below + "');", "A('" + below + "');"},
      {"at the limit", "A('" + limit + "');", "A('qvo long string 0');"},
      {"doubled quotes", "A('" + doubled + "');", "A('qvo long string 0');"},
      {"counted in bytes", "A('" + wide + "');", "A('qvo long string 0');"},
      {"in a comment", "/* ' */A('" + limit + "');/*'" + limit + "'*/",
       "/* ' */A('qvo long string 0');/*'" + limit + "'*/"},
      {"two, the stem in the text", "A('qvo long string ','" + limit + "','" + limit + "');",
       "A('qvo long string ','~qvo long string 0','~qvo long string 1');"},
      {"left open", "A('" + limit, "A('qvo long string 0"},
      {"the stem behind tildes", "A('~~x~~qvo long string ~qvo long string ','" + limit + "');",
       "A('~~x~~qvo long string ~qvo long string ','~~~qvo long string 0');"},
      // Line breaks are left out of strings, as the importer reads them
      // (OpenCASCADE leaves out a line feed, but keeps a carriage return);
      // comments and the text between strings keep theirs.
      {"line breaks", "A('Rota\nted',\r\n'Ro\r\nta''\nted');/* 'a\nb' */",
       "A('Rotated',\r\n'Rota''ted');/* 'a\nb' */"},
      {"a long string broken across lines", "A('" + limit + "\n');", "A('qvo long string 0');"},
      // A string without its line breaks is no token either.
      {"the stem across lines", "A('qvo long\n string 0','" + limit + "');",
       "A('qvo long string 0','~qvo long string 0');"},
      // Its tokens would be refused as the strings are: none is made, and
      // finding that takes one pass over the run, not one per tilde.
      {"no short stem free",
       "A('" + std::string(16350, '~') + "qvo long string ','" + limit + "');",
       "A('" + std::string(16350, '~') + "qvo long string ','" + limit + "');"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HandedText handed(c.text);
    std::string joined;
    for (const std::string_view piece : handed.pieces()) joined += piece;
    EXPECT_EQ(joined, c.handed);
  }
  // A part named by a token gets its string back, doubled quotes as one,
  // line breaks left out.
  const std::string text = "A('" + doubled + "','" + limit + "\r\n','s');";
  const HandedText handed(text);
  std::vector<qvo_core::Part> parts;
  for (const char* name : {"qvo long string 0", "qvo long string 1", "qvo long string 2", "s"}) {
    parts.push_back(qvo_core::Part::create(name, qvo_core::GeometryPayload{qvo_core::BRep{}}));
  }
  handed.restore_names(parts);
  EXPECT_EQ(parts[0].name, std::string(8190, 'x') + "'" + std::string(8189, 'x'));
  EXPECT_EQ(parts[1].name, limit);
  EXPECT_EQ(parts[2].name, "qvo long string 2");
  EXPECT_EQ(parts[3].name, "s");
}

TEST(BridgeLimits, RoomForRealFilesAndNoMore) {
  using qvo_step::bridge_fallback::limits_for;
  constexpr uint64_t kMiB = uint64_t{1} << 20, kGiB = uint64_t{1} << 30;
  struct Case {
    uint64_t text_size, address_space, cpu_seconds, wall_clock_seconds;
  };
  const Case cases[] = {
      {0, kGiB, 60, 300},
      {1, kGiB, 61, 305},
      {kMiB, kGiB, 70, 350},
      {kMiB + 1, kGiB, 71, 355},
      // A connector model of 8.5 MiB, a faceted sphere of 25.8 MiB.
      {8704 * 1024, kGiB, 145, 725},
      {26419 * 1024, 48 * uint64_t{26419} * 1024, 318, 1590},
      // Past the largest product: the most there is.
      {~uint64_t{0}, ~uint64_t{0}, 60 + (~uint64_t{0} >> 20) + 1,
       5 * (60 + (~uint64_t{0} >> 20) + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text_size);
    const ReaderLimits limits = limits_for(c.text_size);
    EXPECT_EQ(limits.address_space_bytes, c.address_space);
    EXPECT_EQ(limits.cpu_seconds, c.cpu_seconds);
    EXPECT_EQ(qvo_step::bridge_fallback::wall_clock_seconds(limits), c.wall_clock_seconds);
  }
}

TEST_F(ReaderEnds, AMissingReaderIsNotAvailable) {
  const std::string missing = dir_.file("qvo-occt-bridge");
  EXPECT_EQ(refusal(missing), "Parse error: OCCT read: reader not available: " + missing +
                                  ": No such file or directory (os error 2)");
}

TEST_F(ReaderEnds, AReaderPastTheDeadlineIsKilledAndReaped) {
  // One second of CPU time: five of the wall clock.
  const auto start = Clock::now();
  EXPECT_EQ(refusal(reader("exec sleep 30"), {1 << 30, 1}),
            "Parse error: OCCT read: reader stopped by wall-clock limit of 5 s");
  EXPECT_GE(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(9));
  EXPECT_TRUE(no_child_left());
}

TEST_F(ReaderEnds, AReaderThatWaitsPastItsCpuTimeStillAnswers) {
  // A busy machine stretches the reader's time, not its CPU time.
  EXPECT_EQ(refusal(reader("sleep 2; printf '{\"refused\":\"answered\"}' >&3"), {1 << 30, 1}),
            "Parse error: answered");
  EXPECT_TRUE(no_child_left());
}

// A thread that the embedding layer ends while it takes the caller back
// after a wait (as CPython ends a thread that asks for the interpreter while
// it finalises) unwinds through the reading: the reader is killed and
// reaped, and the process lives on.
void* end_this_thread() {
  return nullptr;
}
void end_thread_on_wait_end(void*) {
  ::pthread_exit(nullptr);
}

struct EndedReading {
  std::string executable;
  bool returned = false;
};

void* read_until_ended(void* arg) {
  auto* reading = static_cast<EndedReading*>(arg);
  try {
    read_in_child(reading->executable, "text", "base", {1 << 30, 30});
  } catch (const StepError&) {
  }
  reading->returned = true;
  return nullptr;
}

TEST_F(ReaderEnds, AThreadEndedWhileItWaitsLeavesNoReaderAndNoAbort) {
  EndedReading reading{reader("exec sleep 30")};
  qvo_core::set_wait_hooks(end_this_thread, end_thread_on_wait_end);
  const auto start = Clock::now();
  pthread_t thread;
  ASSERT_EQ(::pthread_create(&thread, nullptr, read_until_ended, &reading), 0);
  ASSERT_EQ(::pthread_join(thread, nullptr), 0);
  qvo_core::set_wait_hooks(nullptr, nullptr);
  EXPECT_FALSE(reading.returned);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(no_child_left());
}

// An interrupt asked for while the reader runs ends it: the hook is asked,
// the reader killed and reaped, and the call leaves by Interrupted.
Clock::time_point interrupt_after;
bool interrupt_pending() {
  return Clock::now() >= interrupt_after;
}

TEST_F(ReaderEnds, AnInterruptEndsTheReaderAndLeavesByInterrupted) {
  const std::string executable = reader("exec sleep 30");
  interrupt_after = Clock::now() + std::chrono::milliseconds(300);
  qvo_core::set_interrupt_hook(interrupt_pending);
  const auto start = Clock::now();
  EXPECT_THROW(read_in_child(executable, "text", "base", {1 << 30, 30}), qvo_core::Interrupted);
  qvo_core::set_interrupt_hook(nullptr);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(no_child_left());
}

TEST(BridgeIsolation, TheReaderStopsAtItsCpuTime) {
  // Minutes of CPU time for OpenCASCADE, stopped by the reader's own limit
  // long before the wall clock's.
  const std::string commas =
      with_first_point("CARTESIAN_POINT('',(1." + std::string(300000, ',') + "))");
  const auto start = Clock::now();
  try {
    read_in_child(QVO_OCCT_BRIDGE, commas, "box", {1 << 30, 2, 1 << 30});
    ADD_FAILURE() << "no refusal";
  } catch (const StepError& e) {
    EXPECT_EQ(e.text(), "Parse error: OCCT read: reader stopped by CPU time limit of 2 s");
  }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(no_child_left());
}

TEST(BridgeIsolation, AnInterruptEndsASlowReading) {
  // OpenCASCADE's parse is quadratic in a list's length: this point takes it
  // minutes.
  const std::string commas =
      with_first_point("CARTESIAN_POINT('',(1." + std::string(300000, ',') + "))");
  interrupt_after = Clock::now() + std::chrono::milliseconds(500);
  qvo_core::set_interrupt_hook(interrupt_pending);
  const auto start = Clock::now();
  EXPECT_THROW(import_bridge(commas, "box"), qvo_core::Interrupted);
  qvo_core::set_interrupt_hook(nullptr);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_TRUE(no_child_left());
}

}  // namespace
