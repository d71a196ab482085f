// Shape builders for the show's objects, in file units, centred on the origin unless noted.
#pragma once

#include "Lwob.h"
#include "Random.h"

namespace zel::showgen {

Mesh makeBox(Vec3 size, Vec3 centre = {});
// Latitude-longitude sphere; the pole is the y axis.
Mesh makeSphere(double radius, int segments, int rings);
Mesh makeIcosphere(double radius, int subdivisions);
// Ring of radius `major` round the y axis with a tube of radius `minor`.
Mesh makeTorus(double major, double minor, int segments, int sides);
// Flat ring in the xz plane (y = 0) facing up; two-sided when asked.
Mesh makeAnnulus(double inner, double outer, int segments, bool twoSided);
// Tube along a (p, q) torus knot.
Mesh makeTorusKnot(double radius, double tube, int p, int q, int segments, int sides);
// Double cone along y: a crystal of `sides` facets, tips at -below and +above.
Mesh makeCrystal(double radius, double below, double above, int sides);
// Closed cylinder along y from 0 to height, radii at the bottom and top.
Mesh makeCylinder(double bottom, double top, double height, int segments);
// Square in the xz plane at y = 0, facing up, cut into cells so fog and light vary across it.
Mesh makeGround(double halfSize, int cells);
// Square frame standing in the xy plane (a gate to fly through), facing -z.
Mesh makeFrame(double halfOuter, double halfInner);
// Short two-point lines scattered in a spherical shell, for stars and dust.
Mesh makeStarLines(Rng& rng, int count, double innerRadius, double outerRadius, double length);

}  // namespace zel::showgen
