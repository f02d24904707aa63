// Procedural closed solids: the box over given bounds and the centred cube, the broken box (a malformed
// box that exercises clean-up and validation), a pointer pyramid, a triangular prism and a flat arrow; the
// diamond and sphere are with the other primitives. Each follows the build protocol of qv_ModelPrimitives.h
// and has a lump wrapper on QV::Lump.
//
// Box vertex order (box, cube, broken box), for the bounds (min, max):
//   0 (minX minY minZ)  1 (maxX minY minZ)  2 (maxX maxY minZ)  3 (minX maxY minZ)
//   4 (minX minY maxZ)  5 (maxX minY maxZ)  6 (maxX maxY maxZ)  7 (minX maxY maxZ)
// Faces: (0,2,1) (0,3,2) (5,7,4) (5,6,7) (4,3,0) (4,7,3) (1,6,5) (1,2,6) (4,1,5) (4,0,1) (3,6,2) (3,7,6).
#pragma once

#include "engine/content/model/qv_Model.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Material;
class Model;
}  // namespace QV

// qv_Model_CreateBox (declared with the model object, since most callers only need a box): the box's 8
// vertices and 12 faces (each side's pair maps the texture once in the first set and five times in the
// second), tessellated n times when n >= 1 (a failing tessellation leaves the plain box).
// A box of edge s centred on the origin, without material.
QV::Model* qv_Model_CreateCube(const char* name, float s);
// "Broken box": 13 vertices (a duplicate of vertex 7 and four unreferenced ones) and 18 faces (one box face
// using the duplicate, reversed and repeated faces and two degenerate ones).
QV::Model* qv_Model_CreateBrokenBox(QV::Material* material);
// A pointer 0.6 wide and 0.25 high, apex up, pointing along +Z (5 vertices, 6 faces).
QV::Model* qv_Model_CreatePyramid(const char* name, QV::Material* material);
// A triangle extruded along a and centred on the origin along it, t thick across a x b (6 vertices, 8
// faces). Its corner colours stay 0.
QV::Model* qv_Model_CreatePrism(const char* name, const qvV3& a, float t, const qvV3& b, QV::Material* material);
// A flat dart of length s in the XZ plane pointing along +Z (7 vertices, 4 faces).
QV::Model* qv_Model_CreateFlatArrow(const char* name, QV::Material* material, float s);
