// How a model answers the renderer: level-of-detail choice, part materials and the lump's opaque mark.
// The virtual operations of QV::Model that draw, cull and light (qv_Model.h) are built on these.
//
// Threads: the thread that renders the frame.
#pragma once

#include <cstdint>

namespace QV {
class Lump;
class Material;
class Model;
struct ModelGeometry;
struct ModelLightReach;
struct ModelLodView;
}  // namespace QV

// Lump flags read and written by model drawing (the lump's own word; see QV::Lump for the others).
inline constexpr std::uint32_t kQvLumpFlag_Opaque = 0x80;               // some drawable part is opaque
inline constexpr std::uint32_t kQvLumpFlag_UseAlternates = 0x10000;     // draw materials' alternates
inline constexpr std::uint32_t kQvLumpFlag_ReportDrawn = 0x20000000;    // CollectDrawItems answers 2
inline constexpr std::uint32_t kQvLumpFlag_ForceOverride = 0x80000000;  // the lump's material everywhere

// Draw-pass bits of CollectDrawItems' pass mask that queue anything.
inline constexpr std::uint32_t kQvModelPass_Queued = 0x1 | 0x2;

// The kind of the light on lightLump (0 directional, 1 point, 2 spot, others above) and its reach; -1 (reach
// zero) when the lump carries no light or no light service is running.
int qv_Lump_GetLightReach(const QV::Lump* lightLump, QV::ModelLightReach* reach);
// The geometry to draw for the lump in this view and its level-of-detail index (0 the model's own, i for
// lodModels[i - 1]). Only a model with lodModels[0] computes a projected size; a distance or a render
// target height of 0 counts as a large size (the model's own geometry).
QV::ModelGeometry* qv_Model_SelectLod(QV::Model* model, QV::Lump* lump, const QV::ModelLodView& view, std::uint16_t* lodIndex);
// The material that draws part partIndex of geometry on the lump, or null when the part is not drawn.
QV::Material* qv_Model_ResolvePartMaterial(QV::Model* model, QV::Lump* lump, int partIndex, QV::ModelGeometry* geometry);
// Sets the lump's opaque flag when a drawable part of the model's own geometry resolves to a material
// that is neither see-through nor hidden; clears it otherwise.
void qv_Model_UpdateOpaqueFlag(QV::Model* model, QV::Lump* lump);
