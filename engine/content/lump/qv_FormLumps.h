// Lumps that draw collision forms and shapes (debug views of crumple zones, vehicles and skeletons).
//
// Each form kind is drawn by a model whose vertices carry the form's placement (the lump itself stays at
// the identity): boxes over the bounds (a Cuboid's box carried by its matrix), polyhedra as generated
// meshes (each face a fan of triangles, rounded hulls pushed out by their rounding with a strip along
// every edge), spheres, capsules and half-spaces by the procedural models of qv_ModelPrimitives.h (a
// sphere "sphere" of subdivision level 4 moved to the centre, a capsule "Tic Tac" from end0 along the axis,
// the card "half_space" facing n at n·d), nothing for WireFrame and null forms.
#pragma once

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"

namespace QV {
class Lump;
}

// A new lump showing the form, or null; a kind above 11 raises "Unknown shape" and gives null.
QV::Lump* qv_Lump_CreateFromForm(const qvForm* form);
// A new lump "shape" with one child per form that can be drawn (the first form's lump last, as children
// go to the front).
QV::Lump* qv_Lump_CreateFromShape(const qvShape* shape);
// A new lump "Polyhedron" with a mesh of the hull (faces pushed out by rounding when it is above 0), or
// null for a hull without planes or edges, or one whose faces overrun the mesh's budget.
QV::Lump* qv_Lump_CreatePolyhedron(const qvFormPoly& hull, float rounding);

// Where a capsule of length *length built along its own X axis from 0 goes: rows X = the unit axis
// end0 -> end1, Y and Z completing it, translation end0 (the identity rotation for a zero length).
void qv_Form_CapsulePlacement(const qvFormTicTac& tictac, qvM34* placement, float* length);
// Where a half-space drawn facing its own -Z goes: oriented from the direction -n and an up hint ((0,1,0)
// for a normal along z, else the horizontal unit vector (n.y, -n.x, 0)/|(n.x, n.y)|), at n·d. False for
// other kinds.
bool qv_Form_HalfSpacePlacement(const qvForm& form, qvM34* placement, qvV3* up);
