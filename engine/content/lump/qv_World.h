// QV::World: a named root of lumps that is rendered together, and the lights that light it. The level
// and its vehicles live in "DefaultWorld"; menu scenes make worlds of their own.
//
// Worlds are registered by name in one process-wide map (ordered by name) and announced to the world
// listeners (the renderer's). A world holds its root lump ("WorldRoot" when the world made it, and then
// owns it), the user value it was made with, its light list (the lumps whose object is a light, each
// listed once, the first "visible count" of them lighting the current view), the drawable and
// shadow-caster lists rebuilt every frame, and the viewports registered with it. The shadow-map sets and
// the capture filter itself belong to the renderer's visibility code, which reads these lists.
//
// Drawables (RefreshDrawables): the tree is walked depth first, each lump's world matrix brought up to
// date. A lump is drawn when it is active and not flagged "self hidden" (0x10000000), or when its object
// is of render class 1 (always drawn); it is listed when it has an object of a non-zero render class and
// no hidden subtree is open (class 1 is listed even then). Any other lump opens a hidden subtree, unless
// it is active and flagged only "self hidden" without "subtree hidden" (0x20000000): a disabled lump
// hides its subtree, a self-hidden one only itself. Casters are the drawables flagged 0x80.
//
// Threads: one light lock, shared by every world, guards every light list (the effects remove the lights
// of released particle lumps at the end of the frame while the renderer reads the lists). The world map
// and the listener list have their own lock; worlds are made and destroyed on the main thread, and the
// listeners are called on it, outside the locks. The drawable lists are rebuilt on the main thread before
// the frame's captures start; the captures only read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/locks/qv_Mutex.h"

namespace QV {

class Lump;
class Viewport;
class World;

// Told of every world made (after it is registered) and destroyed (before it is destructed).
class WorldListener {
public:
    virtual ~WorldListener() = default;
    virtual void OnWorldCreated(World* world) = 0;
    virtual void OnWorldDestroyed(World* world) = 0;
};

// Lump flags the drawable walk reads.
inline constexpr std::uint32_t kQvWorldLumpCastsShadow = 0x80;
inline constexpr std::uint32_t kQvWorldLumpSelfHidden = 0x10000000;
inline constexpr std::uint32_t kQvWorldLumpSubtreeHidden = 0x20000000;
// The render class drawn even inside hidden subtrees.
inline constexpr std::int32_t kQvWorldAlwaysDrawnClass = 1;

// What the renderer's visibility capture of a world lets through: type 1 everything, 2 the view frustum,
// 3 the level's occlusion culling, whose set-up the name gives.
struct CaptureSetup {
    static constexpr std::int32_t kEverything = 1;
    static constexpr std::int32_t kFrustum = 2;
    static constexpr std::int32_t kOcclusion = 3;
    std::int32_t type = kFrustum;
    std::string name;
};

// One light probe as the renderer's probe buffers read it: a 16-byte leading field (not read there),
// then nine RGB coefficient triples.
struct LightProbeRecord {
    float lead[4] = {};
    float coefficients[9][3] = {};
};

class World {
public:
    // A world of the name over root (null: a new "WorldRoot" lump the world owns), its light list
    // reserved to the capacity.
    World(const char* name, std::uint32_t lightCapacity, Lump* root = nullptr, std::uint32_t userValue = 0);
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    // Deletes the root when the world made it.
    ~World();

    const std::string& GetName() const { return m_name; }
    Lump* GetRoot() const { return m_root; }
    std::uint32_t GetUserValue() const { return m_userValue; }

    // Appends the lump when its object is a light and it is not listed yet; 0.
    int AddLight(Lump* lump);
    // AddLight for every lump of the hierarchy.
    void AddLightsInHierarchy(Lump* lump);
    // Removes every entry of the lump.
    void RemoveLight(const Lump* lump);
    // Removes every light lump of the hierarchy, depth first.
    void RemoveLightsInHierarchy(const Lump* lump);
    // A copy of the light list, in order.
    std::vector<Lump*> GetLights() const;

    // The first visible-count entries of the light list, the lights of the current view.
    std::vector<Lump*> GetVisibleLights() const;
    std::uint32_t GetVisibleLightCount() const;
    // The light filtering of a view: mode 2 changes nothing; without a registered viewport every light
    // is visible; otherwise, under the light lock, `compact` moves the lights that pass to the front of
    // the list and returns their count, and the visible lights are ordered by `key` ascending, equal keys
    // by the squared distance of their lump's world position, nearer first.
    using LightCompactor = std::uint32_t (*)(std::vector<Lump*>& lights, void* user);
    using LightKey = std::uint32_t (*)(Lump* light, void* user);
    void FilterLights(int mode, LightCompactor compact, LightKey key, void* user);

    // The per-frame rebuild of the drawable and caster lists (see above); nothing without a root.
    void RefreshDrawables();
    const std::vector<Lump*>& GetDrawables() const { return m_drawables; }
    const std::vector<Lump*>& GetShadowCasters() const { return m_casters; }
    // The box of the root's hierarchy over the lumps that are active and neither self- nor subtree-hidden,
    // or whose object is always drawn: all zeros while the world has no drawables, the inverted box
    // (minimum the largest float, maximum its negative) when no lump counts.
    void GetBounds(qvBox* out) const;

    // The viewports whose camera drives the world's shadow assignment (each listed once).
    void RegisterViewport(Viewport* viewport);
    void ClearViewports() { m_viewports.clear(); }
    bool IsViewportRegistered(const Viewport* viewport) const;
    const std::vector<Viewport*>& GetViewports() const { return m_viewports; }

    std::uint32_t GetColour() const { return m_colour; }
    void SetColour(std::uint32_t colour) { m_colour = colour; }

    // The world's light probes: kept for the renderer's probe buffers (which read them at their next
    // rebuild); the world itself reads none.
    void ClearLightProbes() { m_lightProbes.clear(); }
    void AddLightProbe(const LightProbeRecord& record) { m_lightProbes.push_back(record); }
    const std::vector<LightProbeRecord>& GetLightProbes() const { return m_lightProbes; }

    // The capture set-up the renderer uses for the world (frustum until one is installed). A level's load
    // and unload install it on their jobs while the renderer reads it each frame: it is kept under a lock
    // and read as a copy.
    void SetCaptureSetup(const CaptureSetup& setup) {
        qvLockGuard hold(m_captureLock);
        m_captureSetup = setup;
    }
    CaptureSetup GetCaptureSetup() const {
        qvLockGuard hold(m_captureLock);
        return m_captureSetup;
    }

private:
    std::string m_name;
    bool m_ownsRoot = false;
    Lump* m_root = nullptr;
    std::uint32_t m_userValue = 0;
    std::vector<Lump*> m_lights;  // the light lock
    std::uint32_t m_visibleLights = 0;  // the light lock
    std::vector<Lump*> m_drawables;
    std::vector<Lump*> m_casters;
    std::vector<Viewport*> m_viewports;
    std::uint32_t m_colour = 0xff000000u;
    mutable qvMutex m_captureLock;
    CaptureSetup m_captureSetup QV_GUARDED_BY(m_captureLock);
    std::vector<LightProbeRecord> m_lightProbes;
};

}  // namespace QV

// The capacity of the default world's light list.
inline constexpr std::uint32_t kQvDefaultWorldLights = 512;

// Makes a world and registers it under its name (an older world of that name is replaced and destroyed).
QV::World* qv_World_Create(const char* name, std::uint32_t lightCapacity);
QV::World* qv_World_CreateWithRoot(const char* name, std::uint32_t lightCapacity, QV::Lump* root,
                                   std::uint32_t userValue);
// "DefaultWorld", made on first use with room for 512 lights.
QV::World* qv_World_GetDefault();
// Makes sure "DefaultWorld" exists, then the world of the name, or null.
QV::World* qv_World_Find(const char* name);
// Unregisters and destroys a world (null does nothing).
void qv_World_Destroy(QV::World* world);
// Removes the lump from the light list of every world (a light taken off its lump).
void qv_World_RemoveLightEverywhere(const QV::Lump* lump);
// Destroys every world (engine shut-down); the listeners hear of each.
void qv_World_DestroyAll();
// Every registered world, in name order.
std::vector<QV::World*> qv_World_GetAll();

// A listener is added once (a second add changes nothing); removing an absent one changes nothing.
void qv_World_AddListener(QV::WorldListener* listener);
void qv_World_RemoveListener(QV::WorldListener* listener);

// The shadow cascades a viewport's views may render at a shadow level: 2 gives 1, 3 gives 5, any other
// level none.
int qv_World_CascadesOfShadowLevel(int level);
