// Models built in code: the procedural diamond and sphere, the flat quad, cards, half-space card, disc and
// ring, the curved cylinder, cone, capsule ("tic-tac") and torus, and the tessellation that grows the
// sphere from the diamond.
//
// Every builder follows one protocol: a new model of the shape's vertex and face counts (null with last
// error 14 when that fails), its source vertices and faces written, the face colours taken from the face
// materials, and the model finalised with every pass but 0x40. The caller owns the one reference of the
// returned model. The lump wrappers (QV::Lump::CreateSphere, CreateQuad, CreateCard, CreateStandingCard,
// CreateHalfSpace, CreateDisc, CreateRing, CreateCylinder, CreateCone, CreateTicTac, ReshapeTicTac,
// CreateTorus and the highlight arrow built from a cylinder and a cone) are defined with them.
//
// t below is the material's half texel (qv_Material_HalfTexel; 1/512 without a material).
//
// Coordinates are model space, right-handed, Y up. Each face stores per corner two texture-coordinate
// pairs; a face's smoothing group is 0, 1, 2 or 4.
#pragma once

#include <cstdint>

namespace QV {
class Lump;
class Material;
class Model;
}  // namespace QV

// The finalise passes of every builder: all but 0x40.
inline constexpr std::uint32_t kModelPrimitiveFinalise = 0x0FFFFFBF;

// The lump wrappers' common step: a new lump named text carrying the model (its creation reference passes
// to the lump; null: the lump carries none), with the material set on the lump (may be null).
QV::Lump* qv_Lump_CarryingModel(const char* text, QV::Model* model, QV::Material* material);

// The first step of every builder: a new model of the counts made with a default context; null (last error
// 14) when it cannot be had.
QV::Model* qv_Model_BeginBuild(const char* name, int vertexCount, int faceCount);
// The last steps: face colours from the materials, then every pass but 0x40 with a fresh context. Returns
// the model.
QV::Model* qv_Model_FinishBuild(QV::Model* model);

// Replaces every face by (n + 1)^2 faces on a regular grid of its corners (all wound like the face, with
// material, smoothing group, flags and colours copied and texture coordinates interpolated), then welds
// coincident vertices. 0; 72 for a null model, 76 without source geometry, 14 when memory runs out (the
// model is then unchanged), 30 when the new counts would not fit 32 bits or a face names a vertex the
// model lacks (unchanged too). n = 0 keeps one
// face per face and still welds.
int qv_Model_Tessellate(QV::Model* model, std::uint32_t n);

// An octahedron of the given width, height and depth (6 vertices, 8 faces), every face with the material.
QV::Model* qv_Model_CreateDiamond(const char* name, QV::Material* material, float width, float height, float depth);
// A sphere of the radius grown from a diamond by n tessellations (6 vertices and 8 faces for n = 0, 8 (n+1)^2
// faces otherwise), texture coordinates from the longitude and latitude angles with the seam repaired. A
// failing tessellation gives null with its code as the last error.
QV::Model* qv_Model_CreateSphere(const char* name, std::uint32_t n, float radius);
// A width x depth quad in y = 0 centred on the origin (4 vertices, 2 faces of smoothing group 1, the
// material on both), the texture repeated `repeat` times across it (from t to repeat - t; the second set
// twice the first), then tessellated n times when n >= 1. A failing tessellation gives null with its
// code as the last error.
QV::Model* qv_Model_CreateQuad(const char* name, std::uint32_t n, float repeat, float width, float depth, QV::Material* material);
// A width x height card in z = 0 centred on the origin (4 vertices, 2 faces), white unless the material
// colours it. cornerUV holds (u, v) for the card's vertices 0 to 3: top left, top right, bottom right,
// bottom left. The standing card is the same card standing on y = 0, reaching up to y = height.
QV::Model* qv_Model_CreateCard(const char* name, QV::Material* material, float width, float height, const float cornerUV[8]);
QV::Model* qv_Model_CreateStandingCard(const char* name, QV::Material* material, float width, float height,
                                       const float cornerUV[8]);
// The card "half_space" (5 x 5, no material) that stands for a half-space.
QV::Model* qv_Model_CreateHalfSpace();
// A capsule along X between the centres a and b (either order) of c segments around and c/2 + 1 rows per
// half: 2(c + 1)(c/2 + 1) vertices and c(c + 2) face records of which the first 4 c max(c/4, 1) are used.
// Given a model instead (c then -1, taken from its vertex count), only the vertex positions of that model
// are rewritten for the new radius and centres, it is refreshed and finalised, and the result is null.
// Fewer than 2 segments (also a model whose count comes out below 2), or a model with fewer vertices than c
// asks for, give null with last error 30 and leave the model alone.
QV::Model* qv_Model_CreateTicTac(int c, QV::Model* model, float radius, float a, float b);
// A cone about the Y axis of n segments (2n + 3 vertices, 2n faces), every face with the material. Vertex 0
// is the apex; vertices 1 .. 2n + 1 walk the base circle twice from +Z clockwise seen from above (only
// 1 .. n + 1 are used by faces); vertex 2n + 2 is the base centre. The base lies in y = 0 with the apex at
// y = height, or with apexAtOrigin the apex is at the origin and the base in y = -height. The sides
// (smoothing group 1) map the texture around the cone by angle, with the seam repaired, or with
// radialMapping as a top-down projection of the cone; the base (group 2) is mapped flat. Fewer than 1
// segment, or so many that the counts overflow, give null (last error 30).
QV::Model* qv_Model_CreateCone(const char* name, int n, float radius, float height, QV::Material* material, bool apexAtOrigin,
                               bool radialMapping);
// A fan in y = 0 of n segments (n + 2 vertices, n faces): the centre is vertex 0, vertices 1 .. n + 1 walk
// the rim from +Z clockwise seen from above, the last one on the first. Every face shows the same
// triangle of the texture. Fewer than 1 segment, or too many for the counts, give null (last error 30).
QV::Model* qv_Model_CreateDisc(const char* name, int n, float radius, QV::Material* material);
// An annulus in y = 0 between the radii a and b of n segments (2n + 2 vertices, 2n faces): vertices 2k on
// radius a and 2k + 1 on radius b at the k-th step from +Z clockwise seen from above; u alternates 0 and 1
// from step to step, v is t on radius a and 1 - t on radius b. Bad counts as for the disc.
QV::Model* qv_Model_CreateRing(const char* name, int n, float radiusA, float radiusB, QV::Material* material);
// A closed cylinder about the Y axis, centred on the origin (2n + 4 vertices, 4n faces): side vertices 2s
// on the top rim and 2s + 1 below them, from +Z towards +X, the circle closed by a repeat of the first
// pair; vertex 2n + 2 the top centre and 2n + 3 the bottom one. The side (smoothing group 1) wraps the
// texture twice around (the second set half a time); the caps (groups 2 and 4) map it flat. Bad counts as
// for the disc.
QV::Model* qv_Model_CreateCylinder(const char* name, int n, float radius, float height, QV::Material* material);
// A torus about the Y axis: a rings ring segments of b vertices each round a tube (a b vertices, 2 a b
// faces, smoothing group 1, the material on all), the ring of radius ringRadius in the XZ plane, the tube
// of radius tubeRadius. The texture runs once round the tube and along the ring in steps that keep its
// aspect, starting again at 0 before it would pass 1; the second set is twice the first. Fewer than one
// segment either way, or too many, give null (last error 30).
QV::Model* qv_Model_CreateTorus(const char* name, int ringSegments, float ringRadius, float tubeRadius, int tubeSegments,
                                QV::Material* material);
