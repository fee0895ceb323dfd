// A small command-line face of the storage layer for the interoperation
// checks that run pyarrow against our files:
//   qvob_tool sample <path>   save a fixed three-part document
//   qvob_tool decode <path>   load a file, print its compact JSON
// Failures print "ERROR <kind> <text>" and exit with status 3.
#include <cstdio>
#include <iostream>
#include <string_view>

#include "core/json/write.hpp"
#include "io/io.hpp"
#include "support.hpp"

namespace {

const char* kind_name(qvo_io::IoError::Kind kind) {
  switch (kind) {
    case qvo_io::IoError::Kind::Parse:
      return "Parse";
    case qvo_io::IoError::Kind::Io:
      return "Io";
    case qvo_io::IoError::Kind::UnsupportedExtension:
      return "UnsupportedExtension";
    case qvo_io::IoError::Kind::Json:
      return "Json";
  }
  return "?";
}

int run(std::string_view command, const std::string& path) {
  if (command == "sample") {
    qvo_io::save(qvo_io_test::three_part_document(), path);
    return 0;
  }
  if (command == "decode") {
    std::cout << qvo_core::document_to_json(qvo_io::load(path), qvo_json::JsonLayout::compact);
    return 0;
  }
  std::cerr << "unknown command\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qvob_tool sample|decode <path>\n";
    return 2;
  }
  try {
    return run(argv[1], argv[2]);
  } catch (const qvo_io::IoError& e) {
    std::cout << "ERROR " << kind_name(e.kind()) << " " << e.text();
    return 3;
  }
}
