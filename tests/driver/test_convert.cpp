/*
 * Exercises qvo::convert end to end: it reads an input chosen by extension or forced format,
 * writes the output, and returns a JSON fidelity report text. When a report path is given, it also
 * writes that text there. Going by the calls, the arguments after the two paths are the report
 * path, the input format and the output format. Each test runs in a fresh scratch folder where
 * Convert's SetUp has saved the sample document as a.qvo. The tests pin exact error texts, which
 * check wins when several would fail, and what remains on disk afterwards.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "driver/driver.hpp"
#include "fixtures.hpp"
#include "io/io.hpp"

namespace {

using qvo_test::failure_of;
using qvo_test::fixture_path;

namespace fs = std::filesystem;
using qvo_test::read_file;
using qvo_test::write_file;

// The expected messages quote the given format between a single quote and this separator, then
// list the accepted formats. An empty format, as for a folder without an extension, still yields
// the full message.
const std::string kDash = " \xE2\x80\x94 ";
const std::string kExpectedInputs =
    "'" + kDash +
    "expected .qvo, .qvob, .step, .stp, .stl, .obj, .glb, .bdf, .dat, .inp, or an OpenFOAM case "
    "directory";
const std::string kExpectedOutputs = "'" + kDash + "expected .qvo, .qvob, .stl, .obj, or .glb";

std::string unknown_input(const std::string& format) {
  return "unknown input extension '" + format + kExpectedInputs;
}

std::string unknown_output(const std::string& format) {
  return "unknown output extension '" + format + kExpectedOutputs;
}

class Convert : public qvo_test::ScratchDir {
 protected:
  void SetUp() override {
    // The base SetUp must run first, because save writes into dir_, which SetUp creates.
    ScratchDir::SetUp();
    doc_ = qvo_test::sample_document();
    input_ = save(doc_, "a.qvo");
  }

  qvo_core::Document doc_;
  std::string input_;
};

TEST_F(Convert, OwnFormatsBothWaysGiveNoReports) {
  // Between the two native formats the report is an empty array. The binary container starts with
  // the QVOB tag, and converting back reproduces the text file byte for byte.
  EXPECT_EQ(qvo::convert(input_, path("b.qvob")), "[]");
  EXPECT_EQ(read_file(path("b.qvob")).substr(0, 4), "QVOB");
  EXPECT_EQ(qvo_io::load(path("b.qvob")), doc_);
  EXPECT_EQ(qvo::convert(path("b.qvob"), path("c.qvo")), "[]");
  EXPECT_EQ(read_file(path("c.qvo")), read_file(input_));
}

TEST_F(Convert, StepOutputIsRefusedBeforeReading) {
  const std::string refused = "unsupported output format: STEP export is not available";
  // missing.step does not exist, so getting the STEP refusal rather than a read error shows the
  // output format is checked before the input is opened. The second call forces STEP by name with
  // a neutral path.
  EXPECT_EQ(failure_of([&] { qvo::convert(path("missing.step"), path("out.stp")); }), refused);
  EXPECT_EQ(failure_of([&] { qvo::convert(input_, path("out.x"), {}, {}, "step"); }), refused);
  EXPECT_FALSE(fs::exists(path("out.stp")));
}

// Extensions and format names match in any ASCII letter case (files from
// Windows tools are often upper case) and are quoted as written.
TEST_F(Convert, ExtensionsAndFormatNamesMatchInAnyCase) {
  EXPECT_EQ(failure_of([&] { qvo::convert(path("missing.x"), path("out.STEP")); }),
            "unsupported output format: STEP export is not available");
  EXPECT_EQ(failure_of([&] { qvo::convert(input_, path("out.Stp")); }),
            "unsupported output format: STEP export is not available");
  EXPECT_EQ(failure_of([&] { qvo::convert(input_, path("out.qvo"), {}, {}, "sTeP"); }),
            "unsupported output format: STEP export is not available");
  // Copies the input under an upper-case extension, so the input side of the lookup is folded as
  // well.
  fs::copy_file(input_, path("a.QVO"));
  EXPECT_EQ(qvo::convert(path("a.QVO"), path("b.Qvob")), "[]");
  EXPECT_EQ(qvo_io::load(path("b.Qvob")), doc_);
  for (const char* given : {"qvo", "QVO", "Qvo"}) {
    // Removed each round, so every iteration writes b.qvo afresh.
    fs::remove(path("b.qvo"));
    EXPECT_EQ(qvo::convert(path("a.QVO"), path("b.qvo"), {}, given), "[]") << given;
    EXPECT_EQ(qvo_io::load(path("b.qvo")), doc_) << given;
  }
  // A forced STL format gives the same report and the same bytes as the .stl extension.
  const std::string by_extension = qvo::convert(input_, path("c.stl"));
  EXPECT_EQ(qvo::convert(input_, path("b.x"), {}, {}, "STL"), by_extension);
  EXPECT_EQ(read_file(path("b.x")), read_file(path("c.stl")));
  // Only ASCII letters fold.
  EXPECT_EQ(failure_of([&] { qvo::convert(input_, path("b.x"), {}, {}, "\xEF\xBC\xB3TL"); }),
            unknown_output("\xEF\xBC\xB3TL"));
  // The extension is quoted as written, Txt, not in folded case.
  EXPECT_EQ(failure_of([&] { qvo::convert(path("a.QVO"), path("b.Txt")); }), unknown_output("Txt"));
  fs::copy_file(input_, path("a.Zip"));
  EXPECT_EQ(failure_of([&] { qvo::convert(path("a.Zip"), path("b.qvo")); }), unknown_input("Zip"));
}

// An input that is no file gets the reading's own text, whatever its name.
TEST_F(Convert, InputThatIsNeitherFileNorFolderIsSaidSo) {
  // Builds inputs that are neither regular files nor folders: a named pipe, a link to nothing, and
  // a link to itself, which fails with too many levels of links.
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
  fs::create_symlink(path("gone"), path("dangling"));
  fs::create_symlink(path("loop"), path("loop"));
  const std::pair<std::string, std::string> cases[] = {
      {path("pipe"), "Is a FIFO, not a regular file"},
      {"/dev/null", "Is a character device, not a regular file"},
      {path("dangling"), "No such file or directory (os error 2)"},
      {path("loop"), "Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& [input, text] : cases) {
    EXPECT_EQ(failure_of([&] { qvo::convert(input, path("b.qvo")); }), text) << input;
    // Forcing an unknown input format changes nothing, so the kind of path is checked before any
    // format lookup.
    EXPECT_EQ(failure_of([&] { qvo::convert(input, path("b.qvo"), {}, "zip"); }), text) << input;
  }
  // A name of the table reaches its importer, which refuses it alike.
  fs::rename(path("pipe"), path("pipe.stl"));
  // With a table extension, the importer opens the pipe itself, and its message carries an I/O
  // error prefix.
  EXPECT_EQ(failure_of([&] { qvo::convert(path("pipe.stl"), path("b.qvo")); }),
            "I/O error: Is a FIFO, not a regular file");
  EXPECT_FALSE(fs::exists(path("b.qvo")));
}

TEST_F(Convert, OutputFormatIsLookedAtOnlyAfterTheImport) {
  // Unknown on both sides: the input is reported.
  EXPECT_EQ(failure_of([&] { qvo::convert(path("a.zzz"), path("b.yyy")); }), unknown_input("zzz"));
  // A failing load wins over an unknown output.
  const std::string missing = failure_of([&] { qvo::convert(path("none.qvo"), path("b.yyy")); });
  // A missing input wins over the unknown output extension, so the output side is examined only
  // after the load succeeds.
  EXPECT_EQ(missing, "No such file or directory (os error 2)");
}

TEST_F(Convert, ForcedOutputFormatStillSavesByThePathsOwnExtension) {
  // Naming qvo as the output format passes the format check, but saving still goes by the path's
  // extension and refuses .txt, leaving no file behind.
  EXPECT_EQ(failure_of([&] { qvo::convert(input_, path("b.txt"), {}, {}, "qvo"); }),
            "unsupported extension: " + path("b.txt"));
  EXPECT_FALSE(fs::exists(path("b.txt")));
  // "qvo" as the format with a .qvob path writes the binary container.
  EXPECT_EQ(qvo::convert(input_, path("b.QVOB"), {}, {}, "qvo"), "[]");
  EXPECT_EQ(read_file(path("b.QVOB")).substr(0, 4), "QVOB");
}

TEST_F(Convert, DirectoriesAndTheOpenFoamCaseTest) {
  fs::create_directories(path("case"));
  // A plain folder has no extension, so it is reported as unknown with an empty quoted name, with
  // or without a trailing slash.
  EXPECT_EQ(failure_of([&] { qvo::convert(path("case"), path("b.qvo")); }), unknown_input(""));
  EXPECT_EQ(failure_of([&] { qvo::convert(path("case/"), path("b.qvo")); }), unknown_input(""));

  // A case is recognised whatever its name, through a symbolic link too.
  fs::create_directories(path("run.foam/constant/polyMesh"));
  // A folder holding constant/polyMesh counts as a case whatever its name, and the link is
  // followed to it. The empty case then fails inside the importer.
  fs::create_symlink(path("run.foam"), path("link"));
  // Its importer then finds no points file.
  for (const auto& c : {path("run.foam"), path("run.foam/"), path("link")}) {
    EXPECT_EQ(failure_of([&] { qvo::convert(c, path("b.qvo")); }),
              "I/O error: No such file or directory (os error 2)");
  }

  // polyMesh must itself be a directory.
  fs::create_directories(path("flat/constant"));
  // A regular file named polyMesh does not make a case.
  write_file(path("flat/constant/polyMesh"), "");
  EXPECT_EQ(failure_of([&] { qvo::convert(path("flat"), path("b.qvo")); }), unknown_input(""));

  // A format of the table is taken even for a case directory.
  fs::create_directories(path("run.stl/constant/polyMesh"));
  // run.stl has a table extension, so the STL importer is tried even though the folder has a valid
  // case layout. The resulting text names neither OpenFOAM nor an unknown extension.
  const std::string stl = failure_of([&] { qvo::convert(path("run.stl"), path("b.qvo")); });
  EXPECT_EQ(stl.find("OpenFOAM"), std::string::npos) << stl;
  EXPECT_EQ(stl.find("unknown input extension"), std::string::npos) << stl;
  EXPECT_FALSE(fs::exists(path("b.qvo")));
}

TEST_F(Convert, OpenFoamCaseGivesItsImportReport) {
  const std::string cavity = fixture_path("openfoam/cavity");
  const std::string text = qvo::convert(cavity, path("b.qvo"));
  // The report starts with the openfoam-to-qvo entry and counts 1640 polyMesh faces. The single
  // part takes the case folder's name.
  EXPECT_EQ(text.rfind("[{\"source_format\":\"openfoam\",\"target_format\":\"qvo\"", 0), 0u)
      << text;
  EXPECT_NE(text.find("\"entity\":\"polyMesh faces\",\"count\":1640"), std::string::npos) << text;
  EXPECT_EQ(qvo_io::load(path("b.qvo")).parts.at(0).name, "cavity");
}

TEST_F(Convert, ReportFileHoldsExactlyTheReturnedText) {
  // The old content is longer than the report, so equality proves the file is replaced, not
  // overwritten in place.
  write_file(path("report.json"), "old content that is longer than the new one");
  const std::string text = qvo::convert(input_, path("b.qvob"), path("report.json"));
  EXPECT_EQ(read_file(path("report.json")), text);
}

// The report is written last: a call that fails earlier leaves an existing
// report file as it was and creates none.
TEST_F(Convert, FailedConversionWritesNoReportFile) {
  const std::string old_report = "[{\"kept\":true}]";
  write_file(path("report.json"), old_report);
  const std::optional<std::string> report = path("report.json");
  const std::optional<std::string> fresh = path("fresh.json");
  // Each failure is tried with a report file that exists and one that does not, through every
  // stage: load, input format, output format, save path and STEP output.
  const struct {
    std::string input, output;
    std::optional<std::string> format_to;
  } failing[] = {
      {path("none.qvo"), path("b.qvo"), {}},        // load fails
      {path("a.zzz"), path("b.qvo"), {}},           // unknown input
      {input_, path("b.yyy"), {}},                  // unknown output
      {input_, path("b.txt"), std::string("qvo")},  // storage refuses the path
      {input_, path("b.qvo"), std::string("stp")},  // STEP output
  };
  for (const auto& c : failing) {
    for (const auto& r : {report, fresh}) {
      // Only a failure is required here. The checks after the loop show the existing report is
      // untouched and no fresh one was made.
      EXPECT_NE(failure_of([&] { qvo::convert(c.input, c.output, r, {}, c.format_to); }),
                "no error")
          << c.input << " -> " << c.output;
    }
  }
  EXPECT_EQ(read_file(path("report.json")), old_report);
  EXPECT_FALSE(fs::exists(path("fresh.json")));
}

TEST_F(Convert, ReportFileFailureLeavesTheOutputInPlace) {
  // The report is written after the output, so a failing report path still leaves b.qvob saved.
  EXPECT_EQ(failure_of([&] { qvo::convert(input_, path("b.qvob"), path("no/such/r.json")); }),
            "failed to write fidelity report: No such file or directory (os error 2)");
  EXPECT_TRUE(fs::exists(path("b.qvob")));
  fs::create_directories(path("dir"));
  EXPECT_EQ(failure_of([&] { qvo::convert(input_, path("b.qvob"), path("dir")); }),
            "failed to write fidelity report: Is a directory (os error 21)");
  // The explicit length 7 keeps the embedded NUL inside the string.
  EXPECT_EQ(failure_of([&] { qvo::convert(input_, path("b.qvob"), std::string("r\0.json", 7)); }),
            "failed to write fidelity report: file name contained an unexpected NUL byte");
  // No temporary file is left behind by the failed writes.
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    (void)e;
    ++entries;
  }
  // Finding exactly the three listed names means none of the three failed writes left a temporary
  // file.
  EXPECT_EQ(entries, 3u);  // a.qvo, b.qvob, dir
}

TEST_F(Convert, ReportFileGetsTheUsualCreationMode) {
  // With umask 022, the expected 0644 is 0666 with the 022 bits cleared. The old mask is restored
  // straight after, so other tests are unaffected.
  const mode_t old_mask = ::umask(022);
  qvo::convert(input_, path("b.qvob"), path("r.json"));
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat(path("r.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(Convert, FormatTextsAreQuotedOnOneLine) {
  // Each pair is a raw format text and how the message quotes it. NUL, newline, carriage return,
  // tab and 0x7f become escapes, so the message stays on one line. The last row passes through
  // unchanged.
  const std::pair<std::string, std::string> formats[] = {
      {std::string("q\0v", 3), "q\\0v"}, {"a\nb\r", "a\\nb\\r"},
      {"t\tab\x7f", "t\\tab\\x7f"},      {"nel\xC2\x85", "nel\\x85"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& [format, quoted] : formats) {
    // a.x does not exist, yet the forced input format is reported as unknown, so the format lookup
    // comes before the load.
    EXPECT_EQ(failure_of([&] { qvo::convert(path("a.x"), path("b.qvo"), {}, format); }),
              unknown_input(quoted));
    EXPECT_EQ(failure_of([&] { qvo::convert(input_, path("b.qvo"), {}, {}, format); }),
              unknown_output(quoted));
  }
}

TEST_F(Convert, NulInAnyPathIsRefusedBeforeAnythingIsWritten) {
  // The explicit length 6 keeps the NUL inside the string.
  const std::string nul("x\0.qvo", 6);
  EXPECT_EQ(failure_of([&] { qvo::convert(nul, path("b.qvo")); }),
            "file name contained an unexpected NUL byte");
  EXPECT_EQ(failure_of([&] { qvo::convert(input_, path("b") + nul); }),
            "file name contained an unexpected NUL byte");
  EXPECT_EQ(failure_of([&] { qvo::convert(input_, path("b.qvo"), path("r") + nul); }),
            "failed to write fidelity report: file name contained an unexpected NUL byte");
  // Even the report path's NUL is caught before the output is saved, unlike the report failures
  // above, which happen after it.
  EXPECT_FALSE(std::filesystem::exists(path("b.qvo")));
}

// Every format of the table reaches its importer or exporter, which fails
// on these bytes, which are not UTF-8 (or, while it is not built, refuses the
// format).
TEST_F(Convert, EveryTableFormatReachesItsRow) {
  // A single byte is enough for the STEP reader to say the file is not Part 21.
  for (const char* name : {"m.step", "m.stp"}) {
    write_file(path(name), "x");
    EXPECT_EQ(failure_of([&] { qvo::convert(path(name), path("b.qvo")); }),
              "Not a STEP Part 21 file")
        << name;
  }
  for (const char* name : {"m.step", "m.stp", "m.glb", "m.bdf", "m.dat", "m.inp"}) {
    // Any failure is accepted, as long as the format was recognised rather than refused as an
    // unknown extension.
    write_file(path(name), "\xff");
    const std::string text = failure_of([&] { qvo::convert(path(name), path("b.qvo")); });
    EXPECT_NE(text, "no error") << name;
    EXPECT_EQ(text.find("unknown input extension"), std::string::npos) << name << ": " << text;
  }
  EXPECT_FALSE(fs::exists(path("b.qvo")));
  // The output side only needs not to be refused by extension; success is not checked here.
  for (const char* name : {"b.stl", "b.obj", "b.glb"}) {
    const std::string text = failure_of([&] { qvo::convert(input_, path(name)); });
    EXPECT_EQ(text.find("unknown output extension"), std::string::npos) << name << ": " << text;
  }
}

// One facet in ASCII STL, which the importer reads into a single part.
const char* const kAsciiStl =
    "solid t\n"
    "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n  vertex 0 1 0\n"
    " endloop\nendfacet\nendsolid t\n";

TEST_F(Convert, MeshFormatRowsReportImportThenExport) {
  write_file(path("a.stl"), kAsciiStl);
  const std::string to_qvo = qvo::convert(path("a.stl"), path("b.qvo"));
  // A mesh input gives an import entry into qvo first.
  EXPECT_EQ(to_qvo.rfind(R"([{"source_format":"stl","target_format":"qvo",)", 0), 0u) << to_qvo;
  EXPECT_EQ(qvo_io::load(path("b.qvo")).parts.size(), 1u);

  const std::string to_obj = qvo::convert(input_, path("b.obj"));
  EXPECT_EQ(to_obj.rfind(R"([{"source_format":"qvo","target_format":"obj",)", 0), 0u) << to_obj;

  const std::string both = qvo::convert(path("b.obj"), path("c.stl"));
  EXPECT_EQ(both.rfind(R"([{"source_format":"obj","target_format":"qvo",)", 0), 0u) << both;
  // Between two foreign formats, the report holds the import entry followed by the export entry.
  EXPECT_NE(both.find(R"(},{"source_format":"qvo","target_format":"stl",)"), std::string::npos);
  // Always the binary form: 80-byte header, count, 50 bytes per triangle.
  EXPECT_EQ(read_file(path("c.stl")).size(), 84u + 50u * 5u);
}

TEST_F(Convert, UpperCaseMeshExtensionsNeedNoFormatFrom) {
  write_file(path("m.STL"), kAsciiStl);
  const std::string text = qvo::convert(path("m.STL"), path("b.Obj"));
  EXPECT_EQ(text.rfind(R"([{"source_format":"stl","target_format":"qvo",)", 0), 0u) << text;
  EXPECT_NE(text.find(R"(},{"source_format":"qvo","target_format":"obj",)"), std::string::npos);
  EXPECT_EQ(qvo::convert(path("b.Obj"), path("c.GLB")).rfind(R"([{"source_format":"obj")", 0), 0u);
  // Forcing stl for the input still runs the importer, so even a .qvo output gets a non-empty
  // report.
  EXPECT_NE(qvo::convert(path("m.STL"), path("b.qvo"), {}, "stl"), "[]");
}

}  // namespace
