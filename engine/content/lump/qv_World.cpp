// Worlds and their light lists.
#include "engine/content/lump/qv_World.h"

#include <algorithm>
#include <map>
#include <memory>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/jobs/qv_Mutex.h"
#include "engine/system/objects/qv_ProcessState.h"

namespace {

constexpr const char* kDefaultWorldName = "DefaultWorld";

// The worlds of the process: the map by name and the one light lock of every light list.
struct WorldRegistry {
    qvMutex mapLock;
    std::map<std::string, std::unique_ptr<QV::World>> worlds QV_GUARDED_BY(mapLock);
    qvMutex lightLock;
};

// Never destroyed: lights taken off their lumps while the process exits still reach it.
WorldRegistry& Registry() { return qv_ProcessState_Static<WorldRegistry>(); }

bool IsLight(const QV::Lump* lump) { return lump && lump->GetObject() && lump->GetObject()->AsLight(); }

}  // namespace

namespace QV {

World::World(const char* name, std::uint32_t lightCapacity, Lump* root, std::uint32_t userValue)
    : m_name(name ? name : ""),
      m_ownsRoot(root == nullptr),
      m_root(root ? root : new Lump("WorldRoot")),
      m_userValue(userValue) {
    m_lights.reserve(lightCapacity);
}

World::~World() {
    if (m_ownsRoot) delete m_root;
}

int World::AddLight(Lump* lump) {
    if (!IsLight(lump)) return 0;
    qvLockGuard hold(Registry().lightLock);
    if (std::find(m_lights.begin(), m_lights.end(), lump) == m_lights.end()) m_lights.push_back(lump);
    return 0;
}

void World::AddLightsInHierarchy(Lump* lump) {
    for (Lump* at = lump; at; at = at->NextInSubtree(lump)) AddLight(at);
}

void World::RemoveLight(const Lump* lump) {
    qvLockGuard hold(Registry().lightLock);
    std::erase(m_lights, lump);
}

void World::RemoveLightsInHierarchy(const Lump* lump) {
    for (const Lump* at = lump; at; at = at->NextInSubtree(lump))
        if (IsLight(at)) RemoveLight(at);
}

std::vector<Lump*> World::GetLights() const {
    qvLockGuard hold(Registry().lightLock);
    return m_lights;
}

}  // namespace QV

QV::World* qv_World_Create(const char* name, std::uint32_t lightCapacity) {
    return qv_World_CreateWithRoot(name, lightCapacity, nullptr, 0);
}

QV::World* qv_World_CreateWithRoot(const char* name, std::uint32_t lightCapacity, QV::Lump* root,
                                   std::uint32_t userValue) {
    auto world = std::make_unique<QV::World>(name, lightCapacity, root, userValue);
    QV::World* made = world.get();
    std::unique_ptr<QV::World> replaced;
    {
        WorldRegistry& registry = Registry();
        qvLockGuard hold(registry.mapLock);
        std::unique_ptr<QV::World>& slot = registry.worlds[made->GetName()];
        replaced = std::move(slot);
        slot = std::move(world);
    }
    // left out(graphics/render): the world listeners (the renderer's) told of the new world.
    return made;
}

QV::World* qv_World_GetDefault() {
    {
        WorldRegistry& registry = Registry();
        qvLockGuard hold(registry.mapLock);
        const auto found = registry.worlds.find(kDefaultWorldName);
        if (found != registry.worlds.end()) return found->second.get();
    }
    return qv_World_Create(kDefaultWorldName, kQvDefaultWorldLights);
}

QV::World* qv_World_Find(const char* name) {
    qv_World_GetDefault();
    WorldRegistry& registry = Registry();
    qvLockGuard hold(registry.mapLock);
    const auto found = registry.worlds.find(name ? name : "");
    return found == registry.worlds.end() ? nullptr : found->second.get();
}

void qv_World_Destroy(QV::World* world) {
    if (!world) return;
    std::unique_ptr<QV::World> going;
    {
        WorldRegistry& registry = Registry();
        qvLockGuard hold(registry.mapLock);
        const auto found = registry.worlds.find(world->GetName());
        if (found == registry.worlds.end() || found->second.get() != world) return;
        going = std::move(found->second);
        registry.worlds.erase(found);
    }
    // left out(graphics/render): the world listeners told of the world being destroyed.
}

void qv_World_RemoveLightEverywhere(const QV::Lump* lump) {
    WorldRegistry& registry = Registry();
    qvLockGuard hold(registry.mapLock);  // the map lock, then the light lock: nothing takes them the other way
    for (auto& [name, world] : registry.worlds) world->RemoveLight(lump);
}

void qv_World_DestroyAll() {
    std::map<std::string, std::unique_ptr<QV::World>> going;
    {
        WorldRegistry& registry = Registry();
        qvLockGuard hold(registry.mapLock);
        going.swap(registry.worlds);
    }
}
