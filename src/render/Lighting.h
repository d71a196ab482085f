// Per-vertex lighting in camera space: face and vertex normals, the point-light model, smooth
// and flat lighting of an object, and the projection of single camera-space points.
#pragma once

#include "scene/Scene.h"

namespace zel {

// (P1 - P0) x (P2 - P0) of the polygon's view points; twice its area long, not normalised.
// Points towards the camera for corners that run clockwise as the camera sees them.
Point3 faceNormal(const SceneObject& object, const MeshPolygon& polygon);
// Each point's normal is the sum of the face normals of the triangles that use it.
void computeVertexNormals(SceneObject& object);
void fillVertexColours(SceneObject& object, const ColourRgb& colour);
// applyLight for every point with its view point and vertex normal.
void lightVertices(SceneObject& object, const Light& light);

// The point-light model: adds the light's contribution at camera-space point p with normal n to
// colour, then holds each channel at most 1. Lens flares take no light.
void applyLight(const SceneObject& object, const Point3& p, ColourRgb& colour, const Point3& n,
                const Light& light);
// The same without regard to the normal.
void applyLightUniform(const SceneObject& object, const Point3& p, ColourRgb& colour,
                       const Point3& n, const Light& light);

// Smooth lighting, once per object and frame: vertex normals, every vertex colour from the
// base (the scene's ambient, or black), then every light of the list.
void smoothLighting(SceneObject& object, const LightList& lights, const ColourRgb& base);
// Flat lighting of one corner at camera-space position p with the polygon's normal n: the
// ambient light, then every light of the list.
void flatLightCorner(const SceneObject& object, const Point3& p, const Point3& n,
                     const LightList& lights, const ColourRgb& ambient, ColourRgb& colour);

// The object's projection applied to one camera-space point with z > 0: x and y become screen
// coordinates, z stays.
void projectPoint(const SceneObject& object, Point3& p);

}  // namespace zel
