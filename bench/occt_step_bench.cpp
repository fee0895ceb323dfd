// OpenCASCADE's own reading of a STEP file, timed: `read` is
// STEPControl_Reader::ReadFile alone, `transfer` adds TransferRoots. Prints
// the seconds; bench_step.py runs it in a child process to take its peak RSS.
// `faceted OUT` writes a closed sphere of 50,000 triangles (200 segments by
// 126 rings) to OUT with OpenCASCADE's writer in its faceted mode, the
// input of bench_step.py --faceted.
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <STEPControl_Reader.hxx>
#include <STEPControl_Writer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>
#include <TopoDS_Vertex.hxx>
#include <gp_Pln.hxx>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

// The sphere's triangles over one vertex per grid point (each pole once)
// and one edge per pair of neighbouring points, so that the shell closes.
class Sphere {
 public:
  // Builds rings + 1 rows of segments entries each. On the two pole rows every entry after the
  // first repeats the same vertex, so index arithmetic stays uniform while each pole is one shared
  // vertex. For rings 126 and segments 200 that is 25,400 entries.
  Sphere(int rings, int segments, double radius) : rings_(rings), segments_(segments) {
    for (int i = 0; i <= rings; ++i) {
      for (int j = 0; j < segments; ++j) {
        const double t = M_PI * i / rings, p = 2 * M_PI * j / segments;
        const gp_Pnt at(radius * std::sin(t) * std::cos(p), radius * std::sin(t) * std::sin(p),
                        radius * std::cos(t));
        const bool pole = i == 0 || i == rings;
        vertices_.push_back(pole && j > 0 ? vertices_.back()
                                          : BRepBuilderAPI_MakeVertex(at).Vertex());
      }
    }
  }

  // Each band between rows i and i + 1 gets two triangles per column. The top band drops the first
  // triangle and the bottom band drops the second, because each would have two corners at the pole
  // and no area. That gives 126 × 200 × 2 − 200 − 200 = 50,000 facets.
  TopoDS_Solid solid() {
    BRep_Builder b;
    TopoDS_Shell shell;
    b.MakeShell(shell);
    for (int i = 0; i < rings_; ++i) {
      for (int j = 0; j < segments_; ++j) {
        // Wraps the last column to column 0 so the seam closes.
        const int k = (j + 1) % segments_;
        if (i > 0) b.Add(shell, facet({i, j}, {i + 1, j}, {i, k}));
        if (i < rings_ - 1) b.Add(shell, facet({i, k}, {i + 1, j}, {i + 1, k}));
      }
    }
    // The shell is marked closed here because the builder does not work that out from the shared
    // edges.
    shell.Closed(true);
    TopoDS_Solid solid;
    b.MakeSolid(solid);
    b.Add(solid, shell);
    return solid;
  }

  int facets() const { return facets_; }

 private:
  using Corner = std::pair<int, int>;

  // Any corner on a pole row maps to that row's first entry. So every pole corner gives the same
  // index and the same edge key.
  int index(Corner c) const {
    const bool pole = c.first == 0 || c.first == rings_;
    return c.first * segments_ + (pole ? 0 : c.second);
  }

  // The key is the sorted index pair, so the two facets on either side of an edge get the same
  // TopoDS_Edge whatever direction they walk it. That sharing is what lets the shell close.
  TopoDS_Edge edge(int a, int b) {
    const std::pair<int, int> key{std::min(a, b), std::max(a, b)};
    auto it = edges_.find(key);
    if (it == edges_.end()) {
      it = edges_
               .emplace(key,
                        BRepBuilderAPI_MakeEdge(vertices_[key.first], vertices_[key.second]).Edge())
               .first;
    }
    return it->second;
  }

  TopoDS_Face facet(Corner a, Corner b, Corner c) {
    const int ia = index(a), ib = index(b), ic = index(c);
    BRepBuilderAPI_MakeWire wire(edge(ia, ib), edge(ib, ic), edge(ic, ia));
    const gp_Pnt pa = BRep_Tool::Pnt(vertices_[ia]), pb = BRep_Tool::Pnt(vertices_[ib]),
                 pc = BRep_Tool::Pnt(vertices_[ic]);
    // The normal is the cross product of b − a and c − a. gp_Dir refuses a zero-length vector,
    // which a facet with two coincident corners would give.
    const gp_Dir normal(gp_Vec(pa, pb).Crossed(gp_Vec(pa, pc)));
    ++facets_;
    return BRepBuilderAPI_MakeFace(gp_Pln(pa, normal), wire.Wire()).Face();
  }

  int rings_, segments_, facets_ = 0;
  std::vector<TopoDS_Vertex> vertices_;
  std::map<std::pair<int, int>, TopoDS_Edge> edges_;
};

// Prints the facet count on success. Returns 1 if the transfer or the write fails.
int write_faceted(const char* out) {
  Sphere sphere(126, 200, 50.0);
  STEPControl_Writer writer;
  if (writer.Transfer(sphere.solid(), STEPControl_FacetedBrep) != IFSelect_RetDone) return 1;
  std::printf("%d\n", sphere.facets());
  return writer.Write(out) == IFSelect_RetDone ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Removing the console printer keeps OpenCASCADE's messages out of stdout, so the only output is
  // the printed number.
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
  if (argc == 3 && std::strcmp(argv[1], "faceted") == 0) return write_faceted(argv[2]);
  if (argc != 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "transfer") != 0)) {
    std::fprintf(stderr, "usage: occt_step_bench read|transfer|faceted FILE\n");
    return 2;
  }
  // The clock starts before the reader is constructed, so its setup is part of the time.
  const auto start = std::chrono::steady_clock::now();
  STEPControl_Reader reader;
  if (reader.ReadFile(argv[2]) != IFSelect_RetDone) return 1;
  // The result of TransferRoots is not checked; only a failed ReadFile gives exit status 1.
  if (std::strcmp(argv[1], "transfer") == 0) reader.TransferRoots();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%.3f\n", took.count());
  return 0;
}
