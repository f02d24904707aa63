// QV::Graphics::ViewRecord: what the render tasks and the renderer's passes know of one view being
// rendered: whether it is enabled, its flags, classification and clear colour, the camera lump it looks
// through, its ambient and fog, the view (targets, camera and "ViewportValues") its draws use, and the
// callbacks its owner hooks around its drawing.
//
// The owner (the compositor's viewport, the menus' model scenes, captures) fills it before the frame and
// keeps it alive until the frame's submission tasks have run: a task context of the view points at it.
//
// Threads: written by the owner on the main thread between frames; read by the view's tasks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/render/qv_View.h"

namespace QV {
class IPPContext;
class Lump;
class RenderContext;
class Renderer;
class Viewport;
class World;
}  // namespace QV

namespace QV::Graphics {

struct LightListEntry;

// View flags (one bit each); bit 0x10 is kQvViewportFlagFog: the fog range comes from the view.
inline constexpr std::uint32_t kQvViewRecordClear = 0x1;            // cleared to its clear colour first
inline constexpr std::uint32_t kQvViewRecordKeepCapture = 0x40000;  // last frame's capture preparation is
                                                                    // kept, and no velocity is drawn
static_assert(kQvViewRecordClear == kQvViewportFlagClear, "a viewport's flags word is its view record's");
static_assert((kQvViewRecordClear & kQvViewportFlagFog) == 0 && (kQvViewRecordClear & kQvViewRecordKeepCapture) == 0 &&
                  (kQvViewportFlagFog & kQvViewRecordKeepCapture) == 0,
              "each view flag has a bit of its own");

class ViewRecord {
public:
    // Called with the renderer and the view's task context before anything is queued; false stops the
    // view there, the callback having taken the context over (it releases it through a release task).
    using PreRender = std::function<bool(::QV::Renderer&, ::QV::RenderContext&)>;
    // Called after the view's post-processing, with the renderer and the context.
    using PostRender = std::function<void(::QV::Renderer&, ::QV::RenderContext&)>;

    bool enabled = true;
    std::uint32_t flags = 0;
    // Set by the view's owner; 200..399 get a linear-depth pass (the menus' model scenes use 200).
    std::int32_t classification = 0;
    std::uint32_t clearColour = 0;  // packed 0xAARRGGBB
    Lump* camera = nullptr;         // the camera lump; none renders nothing
    // Bit 0 of the camera's flags: its draws take the renderer's swapped rasterizer set.
    bool swappedWinding = false;
    // Ambient and fog of the view's world; its flags word is not read (the view's flags decide the fog).
    ViewportLighting lighting;
    View* view = nullptr;           // targets, camera and constants; not owned
    // The viewport the view belongs to (none for views made without one): its registration with the
    // world and its shadow level drive the world's shadow assignment.
    Viewport* viewport = nullptr;
    // The shadow level of a view without a viewport (2: one cascade, 3: five, else none).
    std::int32_t shadowLevel = 0;
    // The world the view shows (its drawables are captured, its lights filtered); none captures nothing.
    World* world = nullptr;
    // Lumps whose capture-exclusion bits share one with these are not captured (a cube map's own object).
    std::uint32_t captureExclusion = 0;
    // The viewport's post-process context (its owner's); none: the view is not post-processed.
    IPPContext* postProcess = nullptr;
    PreRender preRender;
    PostRender postRender;
    // The lights that reach the view, in the order the light filter gave them (not owned; none: only the
    // view-wide term lights it).
    const LightListEntry* lights = nullptr;
    std::size_t lightCount = 0;
};

}  // namespace QV::Graphics
