// Worlds and their light lists.
#include "engine/content/lump/qv_World.h"

#include <algorithm>
#include <map>
#include <memory>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/records/qv_ProcessState.h"

namespace {

constexpr const char* kDefaultWorldName = "DefaultWorld";

// The worlds of the process: the map by name and the one light lock of every light list.
struct WorldRegistry {
    // Held only while the map is searched or changed, and released before listeners are called, so
    // a listener can itself look up, make or destroy worlds.
    qvMutex mapLock;
    std::map<std::string, std::unique_ptr<QV::World>> worlds QV_GUARDED_BY(mapLock);
    qvMutex lightLock;
    qvMutex listenerLock;
    std::vector<QV::WorldListener*> listeners QV_GUARDED_BY(listenerLock);
};

// Never destroyed: lights taken off their lumps while the process exits still reach it.
WorldRegistry& Registry() { return qv_ProcessState_Static<WorldRegistry>(); }

// Tests the object the lump carries now. A lump that has lost its light object no longer counts,
// even if a light list still holds it.
bool IsLight(const QV::Lump* lump) { return lump && lump->GetObject() && lump->GetObject()->AsLight(); }

// A copy, so that a listener may add or remove listeners while it is told.
std::vector<QV::WorldListener*> Listeners() {
    // The copy also means that a listener removed in the middle of an announcement can still be
    // called from it, so it must stay alive until the announcement ends.
    WorldRegistry& registry = Registry();
    qvLockGuard hold(registry.listenerLock);
    return registry.listeners;
}

void AnnounceDestroyed(QV::World* world) {
    for (QV::WorldListener* listener : Listeners()) listener->OnWorldDestroyed(world);
}

// Row 3 of the world matrix is the translation, so this measures from the world origin, not from a
// camera: a lump at (3, 4, 0) gives 25.
float SquaredPosition(const QV::Lump* lump) {
    const float* t = lump->worldMatrix.m[3];
    return t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
}

}  // namespace

namespace QV {

World::World(const char* name, std::uint32_t lightCapacity, Lump* root, std::uint32_t userValue)
    : m_name(name ? name : ""),
      m_ownsRoot(root == nullptr),
      m_root(root ? root : new Lump("WorldRoot")),
      m_userValue(userValue) {
    // Only a reservation: the list can grow past the capacity.
    m_lights.reserve(lightCapacity);
}

World::~World() {
    // A root handed in by the caller is left alone and must be deleted by its owner.
    if (m_ownsRoot) delete m_root;
}

// The result is 0 whether or not the lump was added, so it tells the caller nothing; it gives the
// method the form of a ForEach visitor.
int World::AddLight(Lump* lump) {
    if (!IsLight(lump)) return 0;
    qvLockGuard hold(Registry().lightLock);
    if (std::find(m_lights.begin(), m_lights.end(), lump) == m_lights.end()) m_lights.push_back(lump);
    return 0;
}

void World::AddLightsInHierarchy(Lump* lump) {
    Lump::ForEach(
        lump, [](Lump* at, void* world) { return static_cast<World*>(world)->AddLight(at); }, this);
}

// Compares pointers without looking at the lump's object, so it also works once the light object
// is gone.
void World::RemoveLight(const Lump* lump) {
    qvLockGuard hold(Registry().lightLock);
    std::erase(m_lights, lump);
}

void World::RemoveLightsInHierarchy(const Lump* lump) {
    // Passing the starting lump to NextInSubtree bounds the walk to its subtree. The light lock is
    // taken anew for each light, so other threads may see the list partly emptied.
    for (const Lump* at = lump; at; at = at->NextInSubtree(lump))
        if (IsLight(at)) RemoveLight(at);
}

std::vector<Lump*> World::GetLights() const {
    qvLockGuard hold(Registry().lightLock);
    return m_lights;
}

std::vector<Lump*> World::GetVisibleLights() const {
    qvLockGuard hold(Registry().lightLock);
    // The visible count is set by FilterLights and not lowered by RemoveLight, so it can exceed
    // the list. With a count of 10 and 8 lights left, 8 are returned.
    const std::size_t count = std::min<std::size_t>(m_visibleLights, m_lights.size());
    return std::vector<Lump*>(m_lights.begin(), m_lights.begin() + static_cast<std::ptrdiff_t>(count));
}

std::uint32_t World::GetVisibleLightCount() const {
    qvLockGuard hold(Registry().lightLock);
    return static_cast<std::uint32_t>(std::min<std::size_t>(m_visibleLights, m_lights.size()));
}

// Both callbacks run while the light lock is held, so they should work on what they are handed and
// not call the light methods of any world, which take the same lock.
void World::FilterLights(int mode, LightCompactor compact, LightKey key, void* user) {
    constexpr int kKeepLights = 2;
    if (mode == kKeepLights) return;
    qvLockGuard hold(Registry().lightLock);
    if (m_viewports.empty() || !compact) {
        m_visibleLights = static_cast<std::uint32_t>(m_lights.size());
        return;
    }
    // The clamp stops a count larger than the list from driving the loops below past its end.
    m_visibleLights = std::min<std::uint32_t>(compact(m_lights, user), static_cast<std::uint32_t>(m_lights.size()));
    struct Keyed {
        std::uint32_t key;
        float distance;
        Lump* lump;
    };
    // Keys and distances are gathered once, so the sort compares fixed values and doesn't call
    // back. Lights with (key, distance) of (2, 1), (1, 9) and (1, 4) end up as (1, 4), (1, 9), (2,
    // 1); full ties keep the order compact left. Entries beyond the visible count stay where they
    // are.
    std::vector<Keyed> keyed;
    keyed.reserve(m_visibleLights);
    for (std::uint32_t i = 0; i < m_visibleLights; ++i)
        keyed.push_back({key ? key(m_lights[i], user) : 0u, SquaredPosition(m_lights[i]), m_lights[i]});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.key != b.key ? a.key < b.key : a.distance < b.distance;
    });
    for (std::uint32_t i = 0; i < m_visibleLights; ++i) m_lights[i] = keyed[i].lump;
}

void World::GetBounds(qvBox* out) const {
    // The test uses the list from the last RefreshDrawables, so a world that has not been
    // refreshed yet reports the zero box even if its tree has content.
    if (m_drawables.empty() || !m_root) {
        *out = qvBox{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
        return;
    }
    Lump::GetHierarchyBounds(m_root, out, [](const Lump* lump) {
        const LumpObject* object = lump->GetObject();
        if (object && object->GetObjectClass() == kQvWorldAlwaysDrawnClass) return true;
        // Stricter than the drawable walk: an active lump flagged only subtree hidden fails here,
        // while RefreshDrawables can still list it.
        return (lump->flags & (Lump::ACTIVE | kQvWorldLumpSelfHidden | kQvWorldLumpSubtreeHidden)) == Lump::ACTIVE;
    });
}

void World::RefreshDrawables() {
    if (!m_root) return;
    constexpr std::size_t kReserveCap = 1024;
    // Must come before the clear, since it sizes from the previous frame's count: 100 drawables
    // reserve room for 104. Above 1024 the vector grows by itself.
    m_drawables.reserve(std::min(m_drawables.size() + 4, kReserveCap));
    m_drawables.clear();
    m_casters.clear();
    Lump* hiddenBy = nullptr;  // the lump that opened the hidden subtree being walked, if any
    Lump* at = m_root;
    while (at) {
        // Runs for hidden lumps too, and a parent is reached before its children.
        at->UpdateWorldMatrix();
        const std::int32_t renderClass = at->GetObject() ? at->GetObject()->GetObjectClass() : 0;
        // An always-drawn lump takes this branch even when inactive, so it never opens a hidden
        // subtree for its children.
        if ((at->flags & (kQvWorldLumpSelfHidden | Lump::ACTIVE)) == Lump::ACTIVE || renderClass == kQvWorldAlwaysDrawnClass) {
            if (renderClass != 0 && (!hiddenBy || renderClass == kQvWorldAlwaysDrawnClass)) {
                m_drawables.push_back(at);
                if (at->flags & kQvWorldLumpCastsShadow) m_casters.push_back(at);
            }
        } else if (!hiddenBy && (at->flags & (kQvWorldLumpSubtreeHidden | Lump::ACTIVE)) != Lump::ACTIVE) {
            // Only the outermost opener is remembered. A hidden lump nested inside it does not
            // replace it, so leaving the inner one cannot reveal the rest of the outer subtree.
            hiddenBy = at;
        }
        if (at->firstChild) {
            at = at->firstChild;
            continue;
        }
        // Leave the lump (and every ancestor without a next sibling), closing the hidden subtree when its
        // opener is left.
        while (at) {
            if (at == hiddenBy) hiddenBy = nullptr;
            // Checked before the sibling step because a supplied root may have siblings or a
            // parent of its own, which are not part of this world.
            if (at == m_root) {
                at = nullptr;
            } else if (at->nextSibling) {
                at = at->nextSibling;
                break;
            } else {
                at = at->parent;
            }
        }
    }
}

// Keeps a bare pointer and takes no lock. Whether this list is empty decides if FilterLights
// filters at all.
void World::RegisterViewport(Viewport* viewport) {
    if (viewport && !IsViewportRegistered(viewport)) m_viewports.push_back(viewport);
}

bool World::IsViewportRegistered(const Viewport* viewport) const {
    return std::find(m_viewports.begin(), m_viewports.end(), viewport) != m_viewports.end();
}

}  // namespace QV

QV::World* qv_World_Create(const char* name, std::uint32_t lightCapacity) {
    return qv_World_CreateWithRoot(name, lightCapacity, nullptr, 0);
}

QV::World* qv_World_CreateWithRoot(const char* name, std::uint32_t lightCapacity, QV::Lump* root,
                                   std::uint32_t userValue) {
    auto world = std::make_unique<QV::World>(name, lightCapacity, root, userValue);
    QV::World* made = world.get();
    // Declared outside the locked block so that the replaced world outlives the lock and both
    // announcements; it is destructed on return. Listeners hear of the old world's end first, when
    // the name already leads to the new one.
    std::unique_ptr<QV::World> replaced;
    {
        WorldRegistry& registry = Registry();
        qvLockGuard hold(registry.mapLock);
        std::unique_ptr<QV::World>& slot = registry.worlds[made->GetName()];
        replaced = std::move(slot);
        slot = std::move(world);
    }
    if (replaced) AnnounceDestroyed(replaced.get());
    for (QV::WorldListener* listener : Listeners()) listener->OnWorldCreated(made);
    return made;
}

QV::World* qv_World_GetDefault() {
    {
        WorldRegistry& registry = Registry();
        qvLockGuard hold(registry.mapLock);
        const auto found = registry.worlds.find(kDefaultWorldName);
        if (found != registry.worlds.end()) return found->second.get();
    }
    // Reached with the map lock released, because creation takes that lock itself and then calls
    // the listeners.
    return qv_World_Create(kDefaultWorldName, kQvDefaultWorldLights);
}

QV::World* qv_World_Find(const char* name) {
    qv_World_GetDefault();
    WorldRegistry& registry = Registry();
    qvLockGuard hold(registry.mapLock);
    // A null name is looked up as the empty name, matching what the constructor stores for null.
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
        // The name alone is not enough, as another world may hold it now. A world that is not the
        // registered one is left untouched. The pointer must still be valid, since its name is
        // read first.
        if (found == registry.worlds.end() || found->second.get() != world) return;
        going = std::move(found->second);
        registry.worlds.erase(found);
    }
    // The world is already out of the map but still whole; it is destructed when going leaves
    // scope, after the last listener returns.
    AnnounceDestroyed(going.get());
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
        // Empties the registry in one step. Every world is announced before the first is
        // destructed, and a listener that asks for the default world meanwhile causes a new one to
        // be registered.
        going.swap(registry.worlds);
    }
    for (auto& [name, world] : going) AnnounceDestroyed(world.get());
}

std::vector<QV::World*> qv_World_GetAll() {
    WorldRegistry& registry = Registry();
    qvLockGuard hold(registry.mapLock);
    std::vector<QV::World*> out;
    out.reserve(registry.worlds.size());
    // The pointers stay owned by the registry and are valid only until their world is destroyed or
    // replaced.
    for (auto& [name, world] : registry.worlds) out.push_back(world.get());
    return out;
}

void qv_World_AddListener(QV::WorldListener* listener) {
    if (!listener) return;
    WorldRegistry& registry = Registry();
    qvLockGuard hold(registry.listenerLock);
    if (std::find(registry.listeners.begin(), registry.listeners.end(), listener) == registry.listeners.end())
        registry.listeners.push_back(listener);
}

void qv_World_RemoveListener(QV::WorldListener* listener) {
    WorldRegistry& registry = Registry();
    qvLockGuard hold(registry.listenerLock);
    std::erase(registry.listeners, listener);
}

// The levels are not a scale: 3 gives the most cascades and 4 gives none. A new viewport starts at
// level 3, hence five cascades.
int qv_World_CascadesOfShadowLevel(int level) {
    switch (level) {
        case 2: return 1;
        case 3: return 5;
        default: return 0;
    }
}
