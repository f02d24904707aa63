// QV::Graphics::WorldShadows: the shadow side of one world the renderer draws. For every light of the
// world it keeps the light's shadow-map set (owned, or lent for this frame by the graphics system's pool)
// and it owns the world's large "global" set and the two updaters new sets are made with (a simple one for
// single views, a cascade one for lights with several cascades).
//
// Shadow assignment (UpdateShadowLights), once per main view before its capture is queued:
//   1. When the view's viewport is registered with the world, the pool starts its frame and lends its
//      maps to the visible lights that take their shadows from it (flag 0x100), nearest to the camera
//      first, each asking with its resolution and its distance minus its range.
//   2. The viewport's shadow level gives how many cascades the sets render (2: 1, 3: 5, else none); a
//      cascaded light's maps are as large as the view can show (qv_Shadow_CascadeSideForView).
//   3. Every enabled visible light: one that casts no shadows or takes them from the pool gives up a set
//      of its own; any other gets one, made again when its description changed (flag 0x200, cleared
//      here) or its colour atlas no longer matches the pool's translucent switch. Then its placement is
//      brought up to date and its set, if any, updated for the view.
//
// Sets given up are deleted at the next frame start (through the renderer's task list): this frame's
// shadow tasks may still draw them. Entries of lights that left the world are dropped at the next
// assignment, and a destroyed lump's entry as it goes.
//
// The global shadow capture renders the world's casters once into the global set from a light over a
// fixed box, with a filter that lets everything through.
//
// Threads: the assignment and the global capture run on the main thread; the lump listener and readers
// of a light's set (the deferred lighting) may run on others, so the entries have a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/graphics/render/shadows/qv_ShadowViewUpdater.h"
#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
class Renderer;
class Viewport;
class World;
}  // namespace QV

namespace QV::Graphics {

class ShadowMapPool;
class ShadowMapSet;
class ViewRecord;

// The viewing side of an assignment.
struct ShadowViewing {
    const Viewport* viewport = nullptr;  // the registration the pool's lending depends on
    const Lump* camera = nullptr;        // the viewing camera's lump
    std::int32_t shadowLevel = 0;
    ViewRecord* view = nullptr;          // the main view
    std::uint32_t viewHeight = 0;        // the main view's height in pixels (0: unknown)
};

// The side of a cascade's map that a view this many pixels tall can show: the smallest power of two not
// below its height. Each cascade is fitted round its slice of the view, which spans the view's whole
// height at its far face, so this side gives the slice at least one texel per pixel there; a larger map
// would add texels only the near part of each slice could show, at its full cost in memory and fill.
// At least kQvMinCascadeSide: in a smaller map a texel of the far cascades covers metres of ground, and
// the depth bias that keeps the ground from shading itself eats the shadows of the cars and barriers (a
// 320 x 180 view's 256-texel cascades lost a tenth of its shaded ground). At most the light's own side;
// 0 (unknown) keeps it.
inline constexpr std::uint32_t kQvMinCascadeSide = 1024;
std::uint32_t qv_Shadow_CascadeSideForView(std::uint32_t viewHeight, std::uint32_t lightSide);

class WorldShadows {
public:
    WorldShadows(Renderer* renderer);
    ~WorldShadows();
    WorldShadows(const WorldShadows&) = delete;
    WorldShadows& operator=(const WorldShadows&) = delete;

    void UpdateShadowLights(World& world, const ShadowViewing& viewing, ShadowMapPool* pool);
    // Renders the world's drawables once as casters into a new global set from the light over the box;
    // false without a light object on the lump.
    bool CaptureGlobalShadow(World& world, Lump* light, const qvBox& box, ShadowMapPool* pool);

    // The light's set this frame (its own or a lent one), or null.
    ShadowMapSet* GetSet(const Lump* light) const;
    bool IsLent(const Lump* light) const;
    ShadowMapSet* GetGlobalSet() const { return m_global.get(); }
    std::size_t GetEntryCount() const;

    const ShadowViewUpdaterRef& GetCascadeUpdater() const { return m_cascade; }
    // Sets made from now on use this updater for their cascades.
    void SetCascadeUpdater(ShadowViewUpdaterRef updater) { m_cascade = std::move(updater); }

    // A lump being destroyed: its entry goes, with its own set.
    void ForgetLight(const Lump* light);

private:
    struct Entry {
        Lump* lump = nullptr;
        ShadowMapSet* set = nullptr;
        bool lent = false;
    };
    Entry& EntryOf(Lump* lump);
    void Retire(ShadowMapSet* set);
    void AssignPooled(const std::vector<Lump*>& visible, const Lump* camera, ShadowMapPool& pool);

    Renderer* m_renderer;
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;  // m_lock
    std::unique_ptr<ShadowMapSet> m_global;
    // The casters the big map was captured from: its capture jobs run past the frame that queued them, while
    // the next frame rebuilds the world's own list, so they read this copy.
    std::vector<Lump*> m_globalCasters;
    ShadowViewUpdaterRef m_single;
    ShadowViewUpdaterRef m_cascade;
    std::vector<std::pair<std::uint32_t, float>> m_sortedPooled;  // (visible index, squared distance)
};

}  // namespace QV::Graphics
