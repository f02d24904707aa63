// Model editing and analysis: transforms, clean-up and growth of the source geometry, smoothing groups,
// texture-coordinate wrapping, defect counts and small geometry utilities. (The render-geometry checksum
// and part bounds sit with the model files, which store them.)
//
// Positions are compared with a tolerance of 1e-4 on every axis throughout. Operations that change the
// source geometry rebuild the render geometry with qv_Model_Finalise (every pass but 0x40, a fresh
// default context). Results: 0 success, 30 invalid argument, 72 null model, 76 no source geometry, 77 no
// renderable positions; 14 (as the last error) when memory runs out.
//
// Threads: a model is edited by one thread at a time (its builder or its owner); nothing here locks.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
class Material;
class Model;
struct ModelAppFace;
struct ModelAppVertex;
}  // namespace QV
struct qvModelVertex;

inline constexpr float kQvModelPositionTolerance = 1e-4f;
// Twice a face's area below which it counts as degenerate.
inline constexpr float kQvModelDegenerateCross = 1.1920929e-7f;

// ---- Transforms -----------------------------------------------------------------------------------------
// Carries the positions through the matrix (row vectors: p' = p.x X + p.y Y + p.z Z + T). With source
// geometry the source positions move and the model is finalised; otherwise the render positions move
// (normals kept), the bounds become the moved positions' box with half its diagonal as radius, every part's
// centre moves with the box centre, and the render buffers are rebuilt. 0 (72 for a null model).
int qv_Model_Transform(QV::Model* model, const qvM34& matrix);
// The same with the 3x3 rotation given as three rows; the render-geometry path leaves the bounds.
int qv_Model_Rotate(QV::Model* model, const float rotation[3][3]);
// Moves the model so that its bounding-sphere centre is at the origin; the old centre to oldCentre.
int qv_Model_Recentre(QV::Model* model, qvV3* oldCentre);
// The average render position. 72 null model, 77 no render geometry, 30 no render vertices; else 0.
int qv_Model_GetCentroid(QV::Model* model, qvV3* centroid);
// qv_Model_Transform on the model of the lump's object; 30 for a null lump.
int qv_Lump_TransformModel(const qvM34* matrix, QV::Lump* lump);

// ---- Clean-up and growth ----------------------------------------------------------------------------------
// Drops vertices no face uses (kept ones stay in order) and renumbers the face corners.
void qv_Model_RemoveUnusedVertices(QV::Model* model);
// Drops faces whose cross length is at most kQvModelDegenerateCross; when every face is degenerate all are
// kept.
void qv_Model_RemoveDegenerateFaces(QV::Model* model);
// Drops every later copy of a face (qv_Model_FacesEqual). 0, 72, 76.
int qv_Model_RemoveDuplicateFaces(QV::Model* model);
// Grow the arrays by n zero-filled entries; the index of the first new one. 0 with last error 14 (arrays as
// they were) when they cannot grow; 0 for a null model, no source geometry or n < 1.
int qv_Model_AddFaces(QV::Model* model, int n);
int qv_Model_AddVertices(QV::Model* model, int n);
// A zero-filled skin record: one entry per source vertex and boneCount bones; marks the source skinned.
bool qv_Model_AllocSkinData(QV::Model* model, int boneCount);
// Frees the source geometry's derived arrays (render-triangle sources and vertex groups).
void qv_Model_FreeDerivedArrays(QV::Model* model);

// ---- Smoothing and texture coordinates ---------------------------------------------------------------------
// Groups faces that share a corner position and whose normals differ by less than angle degrees into
// smoothing groups (the lowest group bit no neighbouring group uses; 1 when all sixteen are used). 0, or 30
// without source geometry. Works without recursion, so large connected meshes are safe.
int qv_Model_ComputeSmoothingGroups(QV::Model* model, float angle);
// Keeps the first texture set of every face in a small range (qv_Model_WrapRange3 per axis); finalises
// when anything changed. 0.
int qv_Model_WrapTextureCoordinates(QV::Model* model);
// Shifts three values by a common whole number (and lowers values more than 15 above the lowest) so that
// they lie within about -8 .. 8; true when they changed.
bool qv_Model_WrapRange3(float* x0, float* x1, float* x2);

// ---- Analysis --------------------------------------------------------------------------------------------
// The four counts, each only when its pointer is given. 0, 72, 76.
int qv_Model_Analyse(QV::Model* model, int* unusedVertices, int* duplicateVertices, int* degenerateFaces,
                     int* duplicateFacePairs);
int qv_Model_CountUnusedVertices(QV::Model* model, int* count);
int qv_Model_CountDuplicateVertices(QV::Model* model, int* count);
int qv_Model_CountDegenerateFaces(QV::Model* model, int* count);
int qv_Model_CountDuplicateFaces(QV::Model* model, int* count);
// Same corner positions in the same cyclic order (a face with the opposite winding is different).
bool qv_Model_FacesEqual(const QV::ModelAppVertex* vertices, const QV::ModelAppFace& a, const QV::ModelAppFace& b);
// Positions within the tolerance on every axis.
bool qv_Vec3_EqualTolerant(const qvV3& a, const qvV3& b);
// Orders positions by x, then y, then z; a component decides when it differs by more than the tolerance.
int qv_Vec3_CompareTolerant(const qvV3& a, const qvV3& b);
// Orders vertex records by position, normal, first and second texture coordinates (colour skipped).
int qv_Vertex_CompareTolerant(const qvModelVertex& a, const qvModelVertex& b);

// ---- Utilities -----------------------------------------------------------------------------------------------
// Tangent and bitangent of a triangle from its first texture set; both left unchanged when the texture
// mapping is degenerate.
void qv_Triangle_ComputeTangentBasis(qvV3* tangent, qvV3* bitangent, const qvModelVertex& p0, const qvModelVertex& p1,
                                     const qvModelVertex& p2);
// |(p0 - p1) x (p0 - p2)|: twice the face's area.
float qv_Model_FaceCrossLength(const QV::ModelAppFace& face, const QV::ModelAppVertex* vertices);
// A strip of count 16-bit indices as 32-bit indices, bit 31 set on every index that closes a triangle with
// two equal corners.
void qv_Strip_ToMarkedIndices(const std::uint16_t* strip, int count, std::int32_t* out);
// Gives the render geometry count empty parts, each accounted 140 bytes. False for a null model, no render
// geometry or a negative count.
bool qv_ModelGeometry_AllocParts(QV::Model* model, int count);
// The first non-null part material, or null.
QV::Material* qv_Model_GetFirstMaterial(const QV::Model* model);
// Calls fn with each distinct non-null part material in part order until one returns non-null, which is
// returned.
void* qv_Model_ForEachMaterial(const QV::Model* model, void* (*fn)(QV::Material* material, void* user), void* user);
