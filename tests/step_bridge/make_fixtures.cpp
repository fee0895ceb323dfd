// Writes the STEP fixtures of the fallback tests with OpenCASCADE's own
// writer. Run once through make_fixtures.sh; the files are committed.
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Builder.hxx>
#include <Interface_Static.hxx>
#include <STEPControl_Writer.hxx>
#include <StepData_StepModel.hxx>
#include <TopoDS_Compound.hxx>

#include <cstdio>
#include <string>

// `unit_mm` is the length of the file's unit in millimetres.
static bool write(const TopoDS_Shape& shape, const std::string& path, const char* unit,
                  double unit_mm) {
  STEPControl_Writer writer;  // defines the writer's parameters first
  Interface_Static::SetCVal("write.step.unit", unit);
  writer.Model(Standard_True)->SetWriteLengthUnit(unit_mm);
  if (writer.Transfer(shape, STEPControl_AsIs) != IFSelect_RetDone) return false;
  return writer.Write(path.c_str()) == IFSelect_RetDone;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fixtures <folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok =
      write(BRepPrimAPI_MakeBox(30.0, 20.0, 10.0).Shape(), dir + "/box_inch.step", "INCH", 25.4);

  BRep_Builder builder;
  TopoDS_Compound pair;
  builder.MakeCompound(pair);
  builder.Add(pair, BRepPrimAPI_MakeCylinder(5.0, 12.0).Shape());
  builder.Add(pair, BRepPrimAPI_MakeSphere(gp_Pnt(20.0, 0.0, 0.0), 4.0).Shape());
  ok = write(pair, dir + "/cylinder_sphere.step", "MM", 1.0) && ok;

  // A cylinder converted to NURBS: its faces are rational B-splines.
  BRepBuilderAPI_NurbsConvert rational(BRepPrimAPI_MakeCylinder(3.0, 8.0).Shape(), true);
  ok = write(rational.Shape(), dir + "/rational_cylinder.step", "MM", 1.0) && ok;

  ok = write(BRepPrimAPI_MakeTorus(10.0, 2.5).Shape(), dir + "/torus.step", "MM", 1.0) && ok;
  return ok ? 0 : 1;
}
