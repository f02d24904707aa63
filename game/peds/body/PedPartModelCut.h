// The cut of a partial body model: from a skinned model's source geometry, the triangles that belong to
// the bones of a 64-bit mask, and flat caps over the wounds that the cut opens.
//
// A bone b is in the mask when b < 64 and bit b is set. A triangle is kept when the dominant bones of its
// three vertices are all in the mask and dropped when none is. A triangle with one or two inside: when the
// first vertex's bone and the next different one are parent and child of each other, the vertex farthest
// from their joint (the child's bind position) decides; otherwise two inside keep it and one drops it.
// The border edges are the kept triangles' edges between vertices that kept and dropped triangles share;
// an edge met once in each direction lies between two kept triangles and is no border. Each closed chain
// of border edges becomes a fan of triangles (face flag 0x4000) whose corners lie on a texture disc; a
// chain that stops closes nothing.
//
// The body form (CPedBodyForm) owns the part models made from these faces.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/content/model/qv_Model.h"

inline constexpr std::uint16_t kPedCapFaceFlag = 0x4000;
// The caps' texture disc on the cross-section material, and on the model's own first material.
inline constexpr float kPedCapDiscCentreCrossSection = 0.5f;
inline constexpr float kPedCapDiscRadiusCrossSection = 0.45f;
inline constexpr float kPedCapDiscCentreOwn = 0.953125f;
inline constexpr float kPedCapDiscRadiusOwn = 0.044921875f;

// The bone of the vertex's influence with the greatest weight (the first wins ties); -1 for a vertex
// without influences or a model without skin.
int PedBody_DominantBone(const QV::ModelAppData& app, int vertex);
// The faces of the part for mask: copies of the kept triangles in their order, then the caps, made with
// capMaterial on the cross-section disc (crossSection) or on the own-material disc. False (faces empty)
// when no triangle survives or the geometry has no skin. Faces naming a vertex out of range are dropped.
bool PedBody_CutFaces(const QV::ModelAppData& full, std::uint64_t mask, QV::Material* capMaterial, bool crossSection,
                      std::vector<QV::ModelAppFace>* faces);
