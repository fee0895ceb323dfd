// Writes the STEP fixtures of the fallback tests with OpenCASCADE's own
// writer. Run once through make_fixtures.sh; the files are committed.
#include <BRepBuilderAPI_NurbsConvert.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepPrimAPI_MakeTorus.hxx>
#include <BRep_Builder.hxx>
#include <Interface_Static.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_Writer.hxx>
#include <StepData_StepModel.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Compound.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <cstdio>
#include <string>

// `unit_mm` is the length of the file's unit in millimetres.
static bool write(const TopoDS_Shape& shape, const std::string& path, const char* unit,
                  double unit_mm, STEPControl_StepModelType mode = STEPControl_AsIs) {
  STEPControl_Writer writer;  // defines the writer's parameters first
  Interface_Static::SetCVal("write.step.unit", unit);
  writer.Model(Standard_True)->SetWriteLengthUnit(unit_mm);
  if (writer.Transfer(shape, mode) != IFSelect_RetDone) return false;
  return writer.Write(path.c_str()) == IFSelect_RetDone;
}

// An assembly "rack" of `count` boxes in a row, the box a product named
// `part_name` in a colour, through the writer of OpenCASCADE's document
// framework (names, colours, assembly structure).
static bool write_rack(const std::string& path, STEPControl_StepModelType mode,
                       const char* part_name, int count) {
  Handle(TDocStd_Document) doc;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  Handle(XCAFDoc_ColorTool) colors = XCAFDoc_DocumentTool::ColorTool(doc->Main());
  TDF_Label box = shapes->AddShape(BRepPrimAPI_MakeBox(10.0, 6.0, 4.0).Shape(), Standard_False);
  TDataStd_Name::Set(box, part_name);
  colors->SetColor(box, Quantity_Color(0.8, 0.1, 0.1, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
  TDF_Label rack = shapes->NewShape();
  TDataStd_Name::Set(rack, "rack");
  for (int i = 0; i < count; ++i) {
    gp_Trsf move;
    move.SetTranslation(gp_Vec(20.0 * i, 0.0, 0.0));
    shapes->AddComponent(rack, box, TopLoc_Location(move));
  }
  shapes->UpdateAssemblies();
  STEPCAFControl_Writer writer;  // defines the writer's parameters first
  Interface_Static::SetCVal("write.step.unit", "MM");
  writer.ChangeWriter().Model(Standard_True)->SetWriteLengthUnit(1.0);
  writer.SetColorMode(Standard_True);
  writer.SetNameMode(Standard_True);
  if (!writer.Transfer(doc, mode)) return false;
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

  // Faceted: planes bounded by polygons (POLY_LOOP), no edges or vertices.
  ok = write(BRepPrimAPI_MakeBox(30.0, 20.0, 10.0).Shape(), dir + "/faceted_box.step", "INCH", 25.4,
             STEPControl_FacetedBrep) &&
       ok;
  ok = write_rack(dir + "/faceted_rack.step", STEPControl_FacetedBrep, "block", 2) && ok;
  // Section keywords in a product name (and, by make_fixtures.sh, in the
  // header's description and a comment).
  ok = write_rack(dir + "/keywords_rack.step", STEPControl_AsIs, "a ENDSEC; b", 5) && ok;
  // The NURBS cylinder's shell alone, a surface model: its side a rational
  // B-spline, its caps plain ones; its circles rational curves, its seam a
  // plain one. (Written last: the writer numbers its products by call.)
  TopExp_Explorer shell(rational.Shape(), TopAbs_SHELL);
  ok = shell.More() && write(shell.Current(), dir + "/rational_shell.step", "MM", 1.0) && ok;
  return ok ? 0 : 1;
}
