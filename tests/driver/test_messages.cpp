// Every failure a caller sees is one line of at most 400 characters, whatever
// the input quotes: control characters show escaped and a long quote is cut,
// in every reader, the storage, the validator and the driver.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "support/one_line.hpp"

namespace {

using qvo_test::char_count;
using qvo_test::failure_of;
using qvo_test::holds_line_break_or_control;
using qvo_test::read_file;
using qvo_test::write_file;
namespace fs = std::filesystem;

// The marker a message appends where it cuts a long quote.
const std::string kCut = "\xE2\x80\xA6";
const std::string kNul(1, '\0');
const std::string kMegabyte(1 << 20, 'A');
// How a 1 MiB run of 'A' shows in a message: its first 80 characters, then the cut marker.
const std::string kShown = std::string(80, 'A') + kCut;  // a 1 MB token as a message quotes it

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  // A missing pattern fails the test and names the pattern, so a change to an example file shows
  // up at once.
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

std::string example(const std::string& name) {
  // QVO_SOURCE_DIR is a compile-time macro that points the test at the source tree's examples
  // directory.
  return read_file(std::string(QVO_SOURCE_DIR "/examples/") + name);
}

void put_u32(std::string& out, uint32_t v) {
  // Writes v least-significant byte first: 0x01020304 becomes the bytes 04 03 02 01.
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

uint32_t get_u32(std::string_view bytes, std::size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// The example GLB with the first text of its JSON chunk replaced.
std::string glb_with(std::string_view from, std::string_view to) {
  const std::string glb = example("scene.glb");
  // A GLB has a 12-byte header (magic, version, total length), then the JSON chunk's length at
  // byte 12, its type at 16 and its text from byte 20.
  const uint32_t json_length = get_u32(glb, 12);
  std::string json = replaced(glb.substr(20, json_length), from, to);
  // Chunks must be a multiple of four bytes long, so blanks pad the edited JSON. A size of 1001
  // gets (4 − 1) % 4 = 3 blanks, making 1004; a size of 1000 gets (4 − 0) % 4 = 0.
  json.append((4 - json.size() % 4) % 4, ' ');
  // Everything after the old JSON chunk is kept unchanged and follows the new one.
  const std::string rest = glb.substr(20 + json_length);
  std::string out = "glTF";
  put_u32(out, 2);
  // The total length counts the 12-byte header, the 8-byte chunk header, the padded JSON and the
  // chunks that follow.
  put_u32(out, static_cast<uint32_t>(12 + 8 + json.size() + rest.size()));
  put_u32(out, static_cast<uint32_t>(json.size()));
  out += "JSON" + json + rest;
  return out;
}

std::string step_with(const std::string& data) {
  // Wraps the data section in the smallest framing the STEP reader accepts, so each case varies a
  // single entity.
  return "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n" + data + "\nENDSEC;\nEND-ISO-10303-21;\n";
}

// A node section followed by node 1's id; each case appends the x field and the rest of the line.
const std::string kOneNode = "*NODE\n1, ";
// The mate of the example document is "fixed"; its text starts at column 17.
const std::string kMateType = "\"type\": \"fixed\"";
std::string mate_message(std::size_t text_bytes) {
  return "`, expected one of `fixed`, `revolute`, `prismatic` at line 352 column " +
         std::to_string(18 + text_bytes);
}

class Messages : public qvo_test::ScratchDir {};

TEST_F(Messages, EveryFailureIsOneShortLineWhateverTheInputQuotes) {
  const std::string qvo = example("sample.qvo");
  // to_qvo runs a full conversion into out.qvo, so the reader for the input's format produces the
  // message; load runs the document reader alone.
  const auto to_qvo = [&](const std::string& input) { qvo::convert(input, path("out.qvo")); };
  const auto load = [](const std::string& input) { qvo::load_json(input); };
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, bytes
    std::string input;                                       // relative path given to `call`
    std::function<void(const std::string&)> call;
    std::string message;
  };
  const std::string kFoam = "case/constant/polyMesh/";
  // Builds a minimal polyMesh case with one triangle face, its owner cell and one boundary patch.
  // Only the points file varies, and the input path given to the call is the case directory.
  const auto foam = [&](const std::string& points) {
    return std::vector<std::pair<std::string, std::string>>{
        {kFoam + "points", points},
        {kFoam + "faces", "1(3(0 1 2))"},
        {kFoam + "owner", "1(0)"},
        {kFoam + "boundary", "1(wall{nFaces 1;startFace 0;})"}};
  };
  const std::vector<Case> cases = {
      // Document values, through the record reader.
      {"qvo newline",
       {{"a.qvo", replaced(qvo, kMateType, R"("type": "a\nb")")}},
       "a.qvo",
       load,
       "unknown variant `a\\nb" + mate_message(4)},
      {"qvo NUL",
       {{"a.qvo", replaced(qvo, kMateType, R"("type": "a\u0000b")")}},
       "a.qvo",
       load,
       "unknown variant `a\\0b" + mate_message(8)},
      {"qvo 1 MB variant",
       {{"a.qvo", replaced(qvo, kMateType, "\"type\": \"" + kMegabyte + "\"")}},
       "a.qvo",
       load,
       "unknown variant `" + kShown + mate_message(kMegabyte.size())},
      {"qvo 1 MB string for a number",
       {{"a.qvo", replaced(qvo, "40.0", "\"" + kMegabyte + "\"")}},
       "a.qvo",
       load,
       "invalid type: string \"" + kShown + "\", expected f32 at line 16 column " +
           std::to_string(16 + kMegabyte.size())},
      {"qvo header NUL",
       {{"a.qvo", replaced(qvo, "#qvo 0.2", "#qvo 0.2" + kNul + "5")}},
       "a.qvo",
       load,
       "parse error: unsupported version '0.2\\05', supported: 0.1, 0.2"},
      // The readers.
      {"step NUL",
       {{"a.step", step_with("#1=CARTESIAN_POINT('',(0.," + kNul + "));")}},
       "a.step",
       to_qvo,
       "Parse error: unexpected character '\\0' at position 27"},
      {"step 1 MB keyword",
       {{"a.step", step_with("#1=CARTESIAN_POINT(" + kMegabyte + ");")}},
       "a.step",
       to_qvo,
       "Parse error: unexpected identifier '" + kShown + "' in value context at position " +
           std::to_string(20 + kMegabyte.size())},
      {"abaqus CR",
       {{"a.inp", kOneNode + "1.\r5, 0, 0\n"}},
       "a.inp",
       to_qvo,
       "Parse error: bad x: 1.\\r5"},
      {"abaqus NUL",
       {{"a.inp", kOneNode + "0.249" + kNul + "35, 0, 0\n"}},
       "a.inp",
       to_qvo,
       "Parse error: bad x: 0.249\\035"},
      {"abaqus 1 MB field",
       {{"a.inp", kOneNode + kMegabyte + ", 0, 0\n"}},
       "a.inp",
       to_qvo,
       "Parse error: bad x: " + kShown},
      {"openfoam NUL", foam("1((0 0 0)" + kNul + ")"), "case", to_qvo,
       "Parse error: expected ')' but found '\\0' at pos 9 in constant/polyMesh/points"},
      {"openfoam 1 MB number", foam(std::string(1 << 20, '9') + "("), "case", to_qvo,
       "Parse error: invalid integer '" + std::string(80, '9') + kCut +
           "' in constant/polyMesh/points"},
      {"glb NUL",
       {{"a.glb", glb_with("\"VEC3\"", R"("VEC3\u0000")")}},
       "a.glb",
       to_qvo,
       "parse error: expected VEC3/FLOAT accessor, got VEC3\\0/5126"},
      {"obj NUL",
       {{"a.obj", "v 1 2 " + kNul + "\n"}},
       "a.obj",
       to_qvo,
       "Parse error: bad vertex: \\0"},
      {"stl NUL",
       {{"a.stl", "solid a\nfacet normal 0 0 " + kNul + "\n"}},
       "a.stl",
       to_qvo,
       "Parse error: binary STL too short"},
      // Nastran reads fields leniently and has no message that quotes a deck.
      {"nastran NUL", {{"a.bdf", "GRID,1,,0." + kNul + ",0.,0.\n"}}, "a.bdf", to_qvo, "no error"},
      // The validator and the driver.
      {"profile newline",
       {{"a.qvo", qvo}},
       "a.qvo",
       [](const std::string& input) { qvo::validate(input, "a\nB"); },
       "unknown profile: a\\nb"},
      {"profile 1 MB",
       {{"a.qvo", qvo}},
       "a.qvo",
       [](const std::string& input) { qvo::validate(input, kMegabyte); },
       "unknown profile: " + std::string(80, 'a') + kCut},
      {"output format 1 MB",
       {{"a.qvo", qvo}},
       "a.qvo",
       [&](const std::string& input) { qvo::convert(input, path("b.x"), {}, {}, kMegabyte); },
       "unknown output extension '" + kShown +
           "' \xE2\x80\x94 expected .qvo, .qvob, .stl, .obj, or .glb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the directory first keeps one case's files from reaching the next case's reader.
    fs::remove_all(dir_);
    for (const auto& [relative, bytes] : c.files) {
      // Paths such as case/constant/polyMesh/points need their parent directories created before
      // writing.
      fs::create_directories((dir_ / relative).parent_path());
      write_file(dir_ / relative, bytes);
    }
    const std::string message = failure_of([&] { c.call(path(c.input)); });
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(holds_line_break_or_control(message)) << message;
    // The limit counts characters with char_count; the byte size is printed beside it only to help
    // read a failure.
    EXPECT_LE(char_count(message), 400u) << message.size();
  }
}

}  // namespace
