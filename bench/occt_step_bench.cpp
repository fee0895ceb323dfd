// OpenCASCADE's own reading of a STEP file, timed: `read` is
// STEPControl_Reader::ReadFile alone, `transfer` adds TransferRoots. Prints
// the seconds; bench_step.py runs it in a child process to take its peak RSS.
// `faceted IN OUT` writes what it reads of IN to OUT with OpenCASCADE's
// writer in its faceted mode, the input of bench_step.py --faceted.
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

int write_faceted(const char* in, const char* out) {
  STEPControl_Reader reader;
  if (reader.ReadFile(in) != IFSelect_RetDone || reader.TransferRoots() == 0) return 1;
  STEPControl_Writer writer;
  if (writer.Transfer(reader.OneShape(), STEPControl_FacetedBrep) != IFSelect_RetDone) return 1;
  return writer.Write(out) == IFSelect_RetDone ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  if (argc == 4 && std::strcmp(argv[1], "faceted") == 0) return write_faceted(argv[2], argv[3]);
  if (argc != 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "transfer") != 0)) {
    std::fprintf(stderr, "usage: occt_step_bench read|transfer FILE | faceted IN OUT\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  STEPControl_Reader reader;
  if (reader.ReadFile(argv[2]) != IFSelect_RetDone) return 1;
  if (std::strcmp(argv[1], "transfer") == 0) reader.TransferRoots();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", took.count());
  return 0;
}
