// QV::World: a named root of lumps that is rendered together, and the lights that light it. The level
// and its vehicles live in "DefaultWorld"; menu scenes make worlds of their own.
//
// Worlds are registered by name in one process-wide map (ordered by name). A world holds its root lump
// ("WorldRoot" when the world made it, and then owns it), the user value it was made with, and its light
// list: the lumps whose object is a light, each listed once. This is the part of the renderer's world that
// the scene code and the effects use; the drawables, shadow casters, shadow-map sets, viewports and capture
// filter come with the renderer's visibility code, which owns the world (graphics/post) and extends it.
//
// Threads: one light lock, shared by every world, guards every light list (the effects remove the lights
// of released particle lumps at the end of the frame while the renderer reads the lists). The world map
// has its own lock; worlds are made and destroyed on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QV {

class Lump;

// What the renderer's visibility capture of a world lets through: type 1 everything, 2 the view frustum,
// 3 the level's occlusion culling, whose set-up the name gives.
struct CaptureSetup {
    static constexpr std::int32_t kEverything = 1;
    static constexpr std::int32_t kFrustum = 2;
    static constexpr std::int32_t kOcclusion = 3;
    std::int32_t type = kFrustum;
    std::string name;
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

    // The capture set-up the renderer uses for the world (frustum until one is installed).
    void SetCaptureSetup(const CaptureSetup& setup) { m_captureSetup = setup; }
    const CaptureSetup& GetCaptureSetup() const { return m_captureSetup; }

private:
    std::string m_name;
    bool m_ownsRoot = false;
    Lump* m_root = nullptr;
    std::uint32_t m_userValue = 0;
    std::vector<Lump*> m_lights;  // the light lock
    CaptureSetup m_captureSetup;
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
// Destroys every world (engine shut-down).
void qv_World_DestroyAll();
