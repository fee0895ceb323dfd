// Times the STEP fallback against OpenCASCADE's own reading of the same file
// (ReadStream + TransferRoots), one mode per process so that each peak
// resident size is its own. The fallback reads in a process it starts per
// call, whose peak is reported apart. Built with -DQVO_BUILD_BENCH=ON; driven
// by bench/bench_step_bridge.py.
//   step_bridge_bench make <folder>   writes bspline.step and analytic.step
//   step_bridge_bench qvo <file>      best of three fallback imports
//   step_bridge_bench occt <file>     best of three OpenCASCADE readings
//   step_bridge_bench startup -       best of twenty fallback calls on a text
//                                     the reader refuses at once: the cost of
//                                     starting and ending the reader process
// The timing modes print "<seconds> <peak KiB> <reader peak KiB>".
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Builder.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Ax2.hxx>

#include "base/os_files.hpp"
#include "step/bridge_fallback.hpp"

namespace {

constexpr int kSolids = 450;

// Cylinders, spheres and tori in a row; `nurbs` turns each into B-splines
// first (rational ones, as the exact conversion of a circle needs).
TopoDS_Compound row_of_solids(bool nurbs) {
  BRep_Builder builder;
  TopoDS_Compound row;
  builder.MakeCompound(row);
  for (int i = 0; i < kSolids; ++i) {
    const gp_Pnt at(30.0 * i, 0.0, 0.0);
    TopoDS_Shape solid;
    switch (i % 3) {
      case 0:
        solid = BRepPrimAPI_MakeCylinder(gp_Ax2(at, gp::DZ()), 5.0, 12.0).Shape();
        break;
      case 1:
        solid = BRepPrimAPI_MakeSphere(at, 6.0).Shape();
        break;
      default:
        solid = BRepPrimAPI_MakeTorus(gp_Ax2(at, gp::DZ()), 8.0, 2.0).Shape();
        break;
    }
    if (nurbs) solid = BRepBuilderAPI_NurbsConvert(solid, true).Shape();
    builder.Add(row, solid);
  }
  return row;
}

bool write(const TopoDS_Shape& shape, const std::string& path) {
  STEPControl_Writer writer;
  return writer.Transfer(shape, STEPControl_AsIs) == IFSelect_RetDone &&
         writer.Write(path.c_str()) == IFSelect_RetDone;
}

long peak_kib(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

template <class Fn>
double best_of(int runs, Fn fn) {
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    best = std::min(
        best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

size_t qvo_import(const std::string& path) {
  const qvo_core::Bytes bytes = qvo_core::read_whole_file(path);
  return qvo_step::bridge_fallback::import_bridge(bytes.view(), "bench").first.size();
}

// The reader refuses a text that is no exchange file before it reads
// anything.
size_t refused_call() {
  try {
    qvo_step::bridge_fallback::import_bridge("not an exchange file", "bench");
  } catch (const qvo_step::StepError&) {
    return 1;
  }
  return 0;
}

size_t occt_import(const std::string& path) {
  const qvo_core::Bytes bytes = qvo_core::read_whole_file(path);
  std::istringstream stream(std::string(bytes.view()));
  STEPControl_Reader reader;
  if (reader.ReadStream("bench", stream) != IFSelect_RetDone) return 0;
  return static_cast<size_t>(reader.TransferRoots());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: step_bridge_bench make|qvo|occt <path>\n");
    return 2;
  }
  const std::string mode = argv[1], path = argv[2];
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  if (mode == "make") {
    const bool ok = write(row_of_solids(true), path + "/bspline.step") &&
                    write(row_of_solids(false), path + "/analytic.step");
    return ok ? 0 : 1;
  }
  size_t result = 0;
  const double seconds = mode == "qvo"       ? best_of(3, [&] { result = qvo_import(path); })
                         : mode == "occt"    ? best_of(3, [&] { result = occt_import(path); })
                         : mode == "startup" ? best_of(20, [&] { result = refused_call(); })
                                             : -1.0;
  if (seconds < 0 || result == 0) return 1;
  std::printf("%.4f %ld %ld\n", seconds, peak_kib(RUSAGE_SELF), peak_kib(RUSAGE_CHILDREN));
  return 0;
}
