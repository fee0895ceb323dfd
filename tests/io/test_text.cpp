// The .qvo text form and the storage errors of load and save.
#include <sys/stat.h>

#include "core/json/write.hpp"
#include "support.hpp"

namespace {

using namespace qvo_io_test;
using qvo_io::IoError;
using Kind = qvo_io::IoError::Kind;

// Renders the document exactly as to_text writes it after the header line, so the tests can attach
// any header to a real body and compare whole texts.
std::string body_of(const Document& doc) {
  return qvo_core::document_to_json(doc, qvo_json::JsonLayout::indented);
}

// The expected text is the header, the schema version, one line feed and the indented JSON; the
// last character is the closing brace, with no line feed after it.
TEST(TextForm, HeaderLineThenIndentedJsonWithoutFinalLineFeed) {
  const Document doc = three_part_document();
  const std::string text = qvo_io::to_text(doc);
  EXPECT_EQ(text, "#qvo 0.2\n" + body_of(doc));
  EXPECT_TRUE(text.starts_with("#qvo 0.2\n{\n  \""));
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(qvo_io::from_text(text), doc);
}

// The writer copies schema_version into the header without checking it, but the reader accepts
// only 0.1 and 0.2, so this text fails to load.
TEST(TextForm, SchemaVersionIsWrittenAsItStandsAndRefusedWhenUnknown) {
  Document doc = brep_only_document();
  doc.schema_version = "0.3";
  const std::string text = qvo_io::to_text(doc);
  EXPECT_TRUE(text.starts_with("#qvo 0.3\n{"));
  const IoError e = io_error_of([&] { qvo_io::from_text(text); });
  EXPECT_EQ(e.kind(), Kind::Parse);
  EXPECT_STREQ(e.what(), "parse error: unsupported version '0.3', supported: 0.1, 0.2");
}

// The header says 0.1 while the body keeps 0.2: the reader checks the header only against its
// supported list, and the document's version comes from the body.
TEST(TextForm, HeaderVersionIsNotComparedWithTheDocument) {
  const Document doc = brep_only_document();
  const Document back = qvo_io::from_text("#qvo 0.1\n" + body_of(doc));
  EXPECT_EQ(back.schema_version, "0.2");
  EXPECT_EQ(back, doc);
}

// The expected results show the rules. A text with no line feed has no header line. After
// surrounding white space is trimmed, the line must begin with the exact, case-sensitive "#qvo "
// with a space; a tab, a missing space or a leading byte-order mark fails that check. Only after
// that is the trimmed rest compared with the supported versions, so it may be empty.
TEST(TextForm, HeaderFailuresInTheirOrder) {
  const std::string body = body_of(brep_only_document());
  struct Case {
    std::string text;
    Kind kind;
    std::string message;
  };
  const Case cases[] = {
      {"", Kind::Parse, "parse error: missing header line"},
      {"#qvo 0.2", Kind::Parse, "parse error: missing header line"},
      {"#qvo\t0.2\n" + body, Kind::Parse, "parse error: missing #qvo header"},
      {"#qvo0.2\n" + body, Kind::Parse, "parse error: missing #qvo header"},
      {"#QVO 0.2\n" + body, Kind::Parse, "parse error: missing #qvo header"},
      {"\xEF\xBB\xBF#qvo 0.2\n" + body, Kind::Parse, "parse error: missing #qvo header"},
      {"#qvo 0.2.1\n" + body, Kind::Parse,
       "parse error: unsupported version '0.2.1', supported: 0.1, 0.2"},
      // The prefix followed by nothing but white space names an empty version.
      {"#qvo\n" + body, Kind::Parse, "parse error: missing #qvo header"},
      {"#qvo \n" + body, Kind::Parse, "parse error: unsupported version '', supported: 0.1, 0.2"},
      {" #qvo  \t\n" + body, Kind::Parse,
       "parse error: unsupported version '', supported: 0.1, 0.2"},
  };
  // The first 12 characters label a failing case, which covers the header of every case.
  for (const auto& c : cases) {
    const IoError e = io_error_of([&] { qvo_io::from_text(c.text); });
    EXPECT_EQ(e.kind(), c.kind) << c.text.substr(0, 12);
    EXPECT_EQ(e.text(), c.message) << c.text.substr(0, 12);
  }
}

// The header reads back the same when its leading and trailing white space is trimmed, and the
// same holds for the version after the prefix.
TEST(TextForm, WhiteSpaceAroundHeaderAndVersionIsTrimmed) {
  const Document doc = brep_only_document();
  const std::string body = body_of(doc);
  // Blanks, tabs, a carriage return and Unicode white space (U+3000, U+00A0).
  for (const std::string header : {" \t#qvo   0.1 \r",
                                   "#qvo \xE3\x80\x80"
                                   "0.2\xC2\xA0",
                                   "\x0B#qvo 0.2\x0C"}) {
    // Each header gets its own line feed, so trailing characters such as the carriage return or
    // the vertical tab stay on the header line and must be trimmed there.
    EXPECT_EQ(qvo_io::from_text(header + "\n" + body), doc) << header;
  }
}

// Every line feed becomes a CR LF pair. The header's carriage return is trimmed away, and those in
// the body count as JSON white space.
TEST(TextForm, CrlfFileLoads) {
  const Document doc = three_part_document();
  std::string text = qvo_io::to_text(doc);
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(qvo_io::from_text(crlf), doc);
}

TEST(TextForm, BodyErrorsAreJsonWithPositionsCountedFromTheBody) {
  // A valid header followed by nothing is a body error of Json kind, not a header error.
  const IoError empty_body = io_error_of([] { qvo_io::from_text("#qvo 0.2\n"); });
  EXPECT_EQ(empty_body.kind(), Kind::Json);

  const IoError e = io_error_of([] { qvo_io::from_text("#qvo 0.2\n\n\n  nonsense"); });
  EXPECT_EQ(e.kind(), Kind::Json);
  EXPECT_NE(e.text().find(" at line 3 column "), std::string::npos) << e.text();
}

// ---- load and save through the file system ----

TEST(Files, SaveAndLoadByExtensionOrLeadingBytes) {
  ScratchDir dir;
  const Document doc = three_part_document();
  // On save, the .qvo extension selects the text form, and the file holds exactly the bytes of
  // to_text.
  qvo_io::save(doc, dir / "model.qvo");
  EXPECT_EQ(read_file(dir / "model.qvo"), qvo_io::to_text(doc));
  EXPECT_EQ(qvo_io::load(dir / "model.qvo"), doc);

  // Upper-case extensions, other extensions and none: all the same text. A
  // name whose only dot leads it (.qvob) has no extension and is sniffed.
  const std::string text = qvo_io::to_text(doc);
  // Load picks the form from the leading bytes for any other name, and for a name with no
  // extension. So text loads even under ".qvob".
  for (const char* name : {"model.QVO", "data.json", "noext", "archive.tar.qvo", "dir.d/x.Qvo",
                           ".qvob", "dir.d/.Qvob"}) {
    // Creating the folder again on each pass does nothing, and it must exist before the two names
    // inside dir.d are written.
    std::filesystem::create_directories(dir / "dir.d");
    write_file(dir / name, text);
    EXPECT_EQ(qvo_io::load(dir / name), doc) << name;
  }

  // On save the extension is matched without regard to case, so .QVOB writes the binary form.
  qvo_io::save(doc, dir / "model.QVOB");
  EXPECT_EQ(read_file(dir / "model.QVOB"), qvo_io::to_binary(doc));
  EXPECT_EQ(qvo_io::load(dir / "model.QVOB"), doc);
  write_file(dir / "data.bin", qvo_io::to_binary(doc));
  EXPECT_EQ(qvo_io::load(dir / "data.bin"), doc);
}

TEST(Files, LoadFailures) {
  ScratchDir dir;
  write_file(dir / "empty.qvo", "");
  write_file(dir / "empty.qvob", "");
  // Three bytes under a name that is neither .qvo nor .qvob are too few for the sniffing read,
  // which fails as Io.
  write_file(dir / "short.txt", "#qv");
  // The leading bytes match neither form, so the name's extension is reported.
  write_file(dir / "other.txt", "solid cube\n");
  // The .qvo extension forces the text reader, which rejects the container's bytes as non-UTF-8.
  write_file(dir / "binary.qvo", qvo_io::to_binary(three_part_document()));
  // The six bytes of "#qvo 0" and the dot fill indices 0 to 6, so the bad byte is at index 7.
  write_file(dir / "bad7.txt", "#qvo 0.\xFF\n{}");
  // "#qvo 0.2\n{}" is 11 bytes long, so the cut-off three-byte sequence begins at index 11.
  write_file(dir / "tail.dat", "#qvo 0.2\n{}\xE2\x82");
  std::filesystem::create_directory(dir / "folder.qvo");
  std::filesystem::create_directory(dir / "folder");

  struct Case {
    std::string name;
    Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {"empty.qvo", Kind::Parse, "parse error: missing header line"},
      {"empty.qvob", Kind::Parse, "parse error: binary too short"},
      {"short.txt", Kind::Io, "failed to fill whole buffer"},
      {"other.txt", Kind::UnsupportedExtension, "unsupported extension: " + (dir / "other.txt")},
      {"binary.qvo", Kind::Io, "stream did not contain valid UTF-8"},
      {"bad7.txt", Kind::Parse, "parse error: invalid utf-8 sequence of 1 bytes from index 7"},
      {"tail.dat", Kind::Parse, "parse error: incomplete utf-8 byte sequence from index 11"},
      {"missing.txt", Kind::Io, "No such file or directory (os error 2)"},
      {"missing.qvo", Kind::Io, "No such file or directory (os error 2)"},
      {"folder.qvo", Kind::Io, "Is a directory (os error 21)"},
      {"folder", Kind::Io, "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    const IoError e = io_error_of([&] { qvo_io::load(dir / c.name); });
    EXPECT_EQ(e.kind(), c.kind) << c.name;
    EXPECT_EQ(e.text(), c.text) << c.name;
  }
}

// A text file the loader would refuse is never written: the message is the
// loader's own for the bytes that would have been written, no file is made,
// an existing target is left as it was. The container reads any version and
// saves it.
TEST(Files, SaveRefusesSchemaVersionsTheLoaderRefuses) {
  ScratchDir dir;
  // The loader's version message is split around the version so that each case can insert it.
  const std::string unsupported = "parse error: unsupported version '";
  const std::string supported = "', supported: 0.1, 0.2";
  struct Case {
    std::string version;
    std::string message;
  };
  // A line feed in the version ends the header and carries the rest into
  // the body, ahead of the document's JSON.
  const Case cases[] = {
      {"0.3", unsupported + "0.3" + supported},
      {"", unsupported + supported},
      {" \t", unsupported + supported},
      {"0.2.1", unsupported + "0.2.1" + supported},
      {"0.20", unsupported + "0.20" + supported},
      {"v0.2", unsupported + "v0.2" + supported},
      {"0.2 x", unsupported + "0.2 x" + supported},
      {"\n0.2", unsupported + supported},
      {"0.3\nx", unsupported + "0.3" + supported},
      {"0.2\nx", "expected value at line 1 column 1"},
      {"0.1\n\u3000", "expected value at line 1 column 1"},
      // A document read as the sequence of its fields.
      {"0.1\n[", "invalid type: map, expected a string at line 2 column 0"},
  };
  for (const auto& c : cases) {
    Document doc = brep_only_document();
    doc.schema_version = c.version;
    const std::string as_written = dir / "as_written.qvo";
    // The bytes that save would produce are written by hand and loaded, which gives the loader's
    // own message and kind for each case.
    write_file(as_written, qvo_io::to_text(doc));
    const IoError loaded = io_error_of([&] { qvo_io::load(as_written); });
    EXPECT_EQ(loaded.text(), c.message) << c.version;
    // Removed so that the only entries still in the folder are the two "kept" files, which the
    // count below checks.
    std::filesystem::remove(as_written);
    for (const char* name : {"new.qvo", "new.QVO", "kept.qvo", "kept.Qvo"}) {
      const std::string path = dir / name;
      const bool kept = std::string_view(name).starts_with("kept");
      if (kept) write_file(path, "as it was");
      // The refusal must equal the loader's failure in both kind and text, whatever the case of
      // the extension.
      const IoError e = io_error_of([&] { qvo_io::save(doc, path); });
      EXPECT_EQ(e.kind(), loaded.kind()) << c.version << " " << name;
      EXPECT_EQ(e.text(), loaded.text()) << c.version << " " << name;
      if (kept) {
        EXPECT_EQ(read_file(path), "as it was") << name;
      } else {
        EXPECT_FALSE(std::filesystem::exists(path)) << c.version << " " << name;
      }
    }
    // The two "kept" files are the only entries: no new file and no temporary remain after the
    // refused saves.
    EXPECT_EQ(dir.entry_count(), 2u) << c.version;
    // The binary form accepts every one of these versions and reads it back unchanged.
    qvo_io::save(doc, dir / "doc.qvob");
    EXPECT_EQ(qvo_io::load(dir / "doc.qvob"), doc) << c.version;
    std::filesystem::remove(dir / "doc.qvob");
  }
}

// Versions the loader reads after trimming its header are saved and read back.
TEST(Files, SaveKeepsVersionsTheLoaderReads) {
  ScratchDir dir;
  // Each of these versions is kept as it stands in the document, because the body carries its own
  // schema_version. Only the header copy is trimmed, and extra line feeds become leading white
  // space in the body.
  for (const std::string version : {"0.1", "0.2", " 0.2\t", "0.1\r", "0.2\n", "0.2\n \r\n"}) {
    Document doc = brep_only_document();
    doc.schema_version = version;
    for (const char* name : {"doc.qvo", "doc.qvob"}) {
      qvo_io::save(doc, dir / name);
      EXPECT_EQ(qvo_io::load(dir / name), doc) << name;
    }
  }
}

// Only .qvo and .qvob, in any case, are saved. Any other extension is refused before anything is
// created, as the final count of zero shows.
TEST(Files, SaveRefusesOtherExtensionsWithoutTouchingTheFileSystem) {
  ScratchDir dir;
  const Document doc = brep_only_document();
  const std::string invalid_utf8_name = dir / "model\xFF.txt";
  struct Case {
    std::string path;
    std::string shown;
  };
  // In the message, invalid UTF-8 becomes the replacement character and CR and LF are shown
  // escaped. A name longer than 300 characters is cut to 300, followed by an ellipsis.
  const Case cases[] = {
      {dir / "model.stl", dir / "model.stl"},
      {dir / ".qvo", dir / ".qvo"},
      {dir / "model", dir / "model"},
      {dir / "model.", dir / "model."},
      {dir / "model.qv\xFF", dir / "model.qv\xEF\xBF\xBD"},
      {invalid_utf8_name, dir / "model\xEF\xBF\xBD.txt"},
      // Shown on one line; whole up to 300 characters, then cut.
      {dir / "a\nb\r.txt", dir / "a\\nb\\r.txt"},
      {std::string(290, 'd') + "/m.txt", std::string(290, 'd') + "/m.txt"},
      {std::string(5000, 'd') + "/m.txt", std::string(300, 'd') + "\xE2\x80\xA6"},
  };
  for (const auto& c : cases) {
    const IoError e = io_error_of([&] { qvo_io::save(doc, c.path); });
    EXPECT_EQ(e.kind(), Kind::UnsupportedExtension);
    EXPECT_EQ(e.text(), "unsupported extension: " + c.shown);
  }
  EXPECT_EQ(dir.entry_count(), 0u);
}

// The final component of "x.qvo/" and "x.qvo/." is x.qvo, so the extension
// selects the text form; the path names a folder, and the failure is the one
// a plain create reports, with nothing made inside an existing folder.
TEST(Files, SaveToAFolderPathFailsAsAPlainCreateWould) {
  ScratchDir dir;
  const Document doc = brep_only_document();
  std::filesystem::create_directory(dir / "folder.qvo");
  write_file(dir / "file.qvob", "keep");
  // These are the operating system's messages for ENOTDIR (error 20) and ENOENT (error 2).
  const std::string is_dir = "Is a directory (os error 21)";
  const std::string not_dir = "Not a directory (os error 20)";
  const std::string missing = "No such file or directory (os error 2)";
  struct Case {
    std::string path;
    std::string text;
  };
  // A path with a trailing slash whose last component is a file, or a folder, or does not exist
  // yet, fails as a directory. Adding "/." fails as missing when the folder is absent, and as not
  // a directory under a regular file.
  const Case cases[] = {
      {dir / "new.qvo/", is_dir},
      {dir / "new.QVOB//", is_dir},
      {dir / "folder.qvo/", is_dir},
      {dir / "folder.qvo/.", is_dir},
      {dir / "new.qvo/.", missing},
      {dir / "file.qvob/", is_dir},
      {dir / "file.qvob/./", not_dir},
      {dir / "missing/new.qvo/", missing},
      {dir / "file.qvob/new.qvo/", not_dir},
  };
  for (const auto& c : cases) {
    const IoError e = io_error_of([&] { qvo_io::save(doc, c.path); });
    EXPECT_EQ(e.kind(), Kind::Io) << c.path;
    EXPECT_EQ(e.text(), c.text) << c.path;
  }
  // The two entries are the folder and file made at the start: no save left anything behind.
  EXPECT_EQ(dir.entry_count(), 2u);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "folder.qvo"));
  EXPECT_EQ(read_file(dir / "file.qvob"), "keep");

  // Load reports the same error as save for a regular file followed by a slash.
  const IoError load_error = io_error_of([&] { qvo_io::load(dir / "file.qvob/"); });
  EXPECT_EQ(load_error.text(), not_dir);
}

TEST(Files, PathWithNulIsRefusedBeforeAnyFileIsOpened) {
  ScratchDir dir;
  const Document doc = brep_only_document();
  write_file(dir / "a", "#qvo 0.2\n");
  // The explicit length keeps the embedded NUL byte. Cut at the NUL, the name would be "a", the
  // file written above, which must stay unchanged.
  const std::string path = dir / std::string("a\0b.qvo", 7);
  for (int saving = 0; saving < 2; ++saving) {
    const IoError e = io_error_of([&] {
      if (saving) {
        qvo_io::save(doc, path);
      } else {
        qvo_io::load(path);
      }
    });
    EXPECT_EQ(e.kind(), Kind::Io);
    EXPECT_EQ(e.text(), "file name contained an unexpected NUL byte");
  }
  EXPECT_EQ(read_file(dir / "a"), "#qvo 0.2\n");
  EXPECT_EQ(dir.entry_count(), 1u);
}

// New and replaced files alike get 0666 less the umask, the mode of the
// temporary that is renamed into place.
TEST(Files, SaveReplacesThroughATemporaryFileKeepingTheReplacedMode) {
  ScratchDir dir;
  const Document doc = three_part_document();
  const std::string replaced = dir / "model.qvob";
  const std::string created = dir / "new.qvo";
  write_file(replaced, "old content");
  ::chmod(replaced.c_str(), 0604);

  // With umask 027, a new file gets 0666 with those bits cleared, which is 0640.
  const mode_t old_mask = ::umask(027);
  qvo_io::save(doc, replaced);
  qvo_io::save(doc, created);
  ::umask(old_mask);

  EXPECT_EQ(read_file(replaced), qvo_io::to_binary(doc));
  EXPECT_EQ(read_file(created), qvo_io::to_text(doc));
  // The mask 07777 keeps the permission bits and the setuid, setgid and sticky bits, and drops the
  // file-type bits.
  const auto mode_of = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode_of(replaced), 0604u);  // as a plain create of an existing file
  EXPECT_EQ(mode_of(created), 0640u);
  EXPECT_EQ(dir.entry_count(), 2u);  // no temporary left behind
}

TEST(Files, SaveThroughASymbolicLinkUpdatesTheFileItNames) {
  ScratchDir dir;
  const Document doc = brep_only_document();
  std::filesystem::create_directory(dir / "real");
  write_file(dir / "real/model.qvo", "old");
  std::filesystem::create_symlink("real/model.qvo", dir / "link.qvo");

  // The save follows the link: the link itself stays a link, and the file it names gets the new
  // text.
  qvo_io::save(doc, dir / "link.qvo");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.qvo"));
  EXPECT_EQ(read_file(dir / "real/model.qvo"), qvo_io::to_text(doc));
  // The two entries are the folder "real" and the link, so no temporary remains beside either one.
  EXPECT_EQ(dir.entry_count(), 2u);
}

TEST(Files, FailedSaveLeavesNoFileBehind) {
  ScratchDir dir;
  const Document doc = three_part_document();
  std::filesystem::create_directory(dir / "taken.qvo");
  write_file(dir / "taken.qvo/inside", "keep");

  // The target exists as a non-empty folder, so the save fails with EISDIR, and the folder and its
  // file stay as they were.
  const IoError onto_folder = io_error_of([&] { qvo_io::save(doc, dir / "taken.qvo"); });
  EXPECT_EQ(onto_folder.kind(), Kind::Io);
  EXPECT_EQ(onto_folder.text(), "Is a directory (os error 21)");

  const IoError no_folder = io_error_of([&] { qvo_io::save(doc, dir / "missing/model.qvo"); });
  EXPECT_EQ(no_folder.text(), "No such file or directory (os error 2)");

  // The only entry is the folder "taken.qvo": neither failed save left a temporary or partial
  // file.
  EXPECT_EQ(dir.entry_count(), 1u);
  EXPECT_EQ(read_file(dir / "taken.qvo/inside"), "keep");
}

}  // namespace
