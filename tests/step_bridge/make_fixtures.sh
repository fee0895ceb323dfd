#!/usr/bin/env bash
# Rebuilds the OpenCASCADE-written fixtures in tests/fixtures/step_bridge/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/../fixtures/step_bridge"
bin=$(mktemp -d)/make_fixtures
g++ -std=c++17 -O1 -isystem /usr/include/opencascade "$here/make_fixtures.cpp" -o "$bin" \
  -lTKXDESTEP -lTKXCAF -lTKLCAF -lTKCAF -lTKCDF -lTKSTEP -lTKXSBase -lTKPrim -lTKTopAlgo -lTKBRep -lTKGeomBase -lTKG3d -lTKMath -lTKernel
mkdir -p "$out"
"$bin" "$out" >/dev/null
# The header's time stamp would change every run.
sed -i -E "s/FILE_NAME\('([^']*)','[^']*'/FILE_NAME('\1','2026-01-01T00:00:00'/" "$out"/*.step
# The inch box's numbers in feet, a unit the model has no name for.
sed -e "s/'INCH',#348/'FOOT',#348/" -e "s/WITH_UNIT(25.4,#349)/WITH_UNIT(304.8,#349)/" \
  -e "s/box_inch/box_foot/g" "$out/box_inch.step" >"$out/box_foot.step"
# The faceted faces by their short name, FCSRF for FACE_SURFACE: a writer may
# use the schema's short names, and OpenCASCADE reads them, but the
# importer's own reader knows entities by their long names only, so it finds
# no face (nor vertex or edge) in these files and they reach the fallback.
sed -i "s/= ADVANCED_FACE(/= FCSRF(/" "$out"/faceted_*.step
# The section keywords in the header's description and in a comment.
sed -i -e "s/FILE_DESCRIPTION(('Open CASCADE Model')/FILE_DESCRIPTION(('DATA;')/" \
  -e "s|^FILE_SCHEMA|/* DATA; */ FILE_SCHEMA|" "$out/keywords_rack.step"
rm -rf "$(dirname "$bin")"
