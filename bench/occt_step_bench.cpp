// OpenCASCADE's own reading of a STEP file, timed: `read` is
// STEPControl_Reader::ReadFile alone, `transfer` adds TransferRoots. Prints
// the seconds; bench_step.py runs it in a child process to take its peak RSS.
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Reader.hxx>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "transfer") != 0)) {
    std::fprintf(stderr, "usage: occt_step_bench read|transfer FILE\n");
    return 2;
  }
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  const auto start = std::chrono::steady_clock::now();
  STEPControl_Reader reader;
  if (reader.ReadFile(argv[2]) != IFSelect_RetDone) return 1;
  if (std::strcmp(argv[1], "transfer") == 0) reader.TransferRoots();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", took.count());
  return 0;
}
