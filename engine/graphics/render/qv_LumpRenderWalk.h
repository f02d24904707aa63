// The render walk of a lump subtree: depth first, parent before children and children in sibling order,
// it brings each enabled lump's world matrix up to date from its parent's (and marks it MATRIX_CHANGED)
// and hands every model it meets to a per-model step: the draw path adds the model's meshes to the
// view's draw lists, the capture preparation builds the model's per-instance data.
//
// A disabled lump (ACTIVE clear) is not processed and neither is its subtree; the walk goes on with the
// lump's next sibling (or the sibling found by climbing), so every enabled lump reachable through enabled
// lumps is visited.
//
// Cost: no recursion and no allocation; each lump is entered once and left once through the parent
// and sibling links.
#pragma once

namespace QV {
class Lump;
class Model;
class RenderContext;
class Renderer;

// A per-model step of the walk: the model, the lump that carries it, and the walk's context and renderer.
using LumpModelStep = void (*)(Model* model, Lump* lump, RenderContext* context, Renderer* renderer);

}  // namespace QV

// Walks the subtree of start and returns null once it is done (also for a null start); a disabled start
// is returned as it is, nothing walked. A lump with a parent gets world = local x parent world, rows as
// vectors (a WORLD_ABSOLUTE lump keeps its local matrix, a TRANSLATION_ONLY one adds the parent's
// translation), and MATRIX_CHANGED.
QV::Lump* qv_Lump_RenderWalk(QV::Lump* start, QV::RenderContext* context, QV::Renderer* renderer, QV::LumpModelStep step);
