// A view's capture of its world, on a worker: the world's capture filter picks the drawables the view
// sees, their objects queue their draw items (one per drawable mesh part, in the bucket of the part's
// material) and the items land in the view's task context, ready to be sorted. The light filtering of a
// view runs the same filter over the world's lights.
//
// Threads: captures of several views run on workers at once; each writes only into its own context and
// reads the world's drawable list, which the frame start rebuilt before any capture was queued.
#pragma once

#include <cstdint>
#include <vector>

namespace QV {
class Lump;
class RenderContext;
struct CaptureRequest;
class ICaptureFilter;
class Renderer;
class World;
}  // namespace QV

namespace QV::Graphics {
class ViewRecord;
}

// Fills the context's buckets from the view record's world; nothing without a world, a view or a filter.
// The items' sort distance is their lump's distance from the view's camera (translucent buckets).
void qv_Graphics_CaptureScene(QV::Renderer& renderer, QV::RenderContext& context);
// The draw items of lumps already chosen (a shadow view's casters) added to the context's buckets, their
// sort distance taken from the request's first camera position. With a light this is a pass rendered
// from that light (kind 1, the light its camera lump), else a camera pass; the filter, when given, is
// the pass's visibility test for what its objects ask about.
void qv_Graphics_CaptureLumps(QV::RenderContext& context, const QV::CaptureRequest& request,
                              const std::vector<QV::Lump*>& lumps, QV::ICaptureFilter* filter = nullptr,
                              QV::Lump* light = nullptr);
// The view's light filtering: the world's visible lights become those its filter keeps for the view.
void qv_Graphics_FilterViewLights(QV::Renderer& renderer, QV::Graphics::ViewRecord& view);
// The view's light list as its lighting reads it: its owner's list, else its world's visible lights
// (nothing without a world).
std::vector<QV::Lump*> qv_Graphics_ViewLights(const QV::Graphics::ViewRecord& view);
