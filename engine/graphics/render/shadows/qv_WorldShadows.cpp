// The shadow assignment of a world's lights, the pool's lending and the global shadow capture.
#include "engine/graphics/render/shadows/qv_WorldShadows.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_ShadowEpoch.h"
#include "engine/graphics/render/qv_CaptureFilter.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/shadows/qv_ShadowMapPool.h"
#include "engine/graphics/render/shadows/qv_ShadowMapSet.h"
#include "engine/maths/lump/qv_LumpObject.h"

namespace QV::Graphics {

namespace {

// Keeps a table that pairs each light's lump with its shadow-map set and brings it up to date for
// a view. UpdateShadowLights drops the entries of departed lights, lets AssignPooled hand out the
// pool's maps, then makes, rebuilds or gives up owned sets, and updates the resulting sets once
// m_lock is released. The lent flag settles ownership: owned sets leave through Retire, while lent
// ones are merely forgotten because they belong to the pool. CaptureGlobalShadow works beside the
// table, with one separate set.
Light* LightOf(Lump* lump) {
    LumpObject* object = lump ? lump->GetObject() : nullptr;
    return object ? object->AsLight() : nullptr;
}

qvV3 WorldPosition(const Lump* lump) {
    qvM34 world;
    lump->GetWorldMatrix(&world);
    return qvV3{world.m[3][0], world.m[3][1], world.m[3][2]};
}

void UpdatePlacement(Lump* lump) {
    qvM34 world;
    lump->GetWorldMatrix(&world);
    qv_Light_UpdateFromLump(lump, world);
}

}  // namespace

std::uint32_t qv_Shadow_CascadeSideForView(std::uint32_t viewHeight, std::uint32_t lightSide) {
    if (viewHeight == 0) return lightSide;
    // Doubles from 1024 until the view is covered: with a light side of 4096, a height of 1080
    // gives 2048 and 720 gives 1024. The second test ends the growth at the light's own side,
    // however tall the view.
    std::uint32_t side = kQvMinCascadeSide;
    while (side < viewHeight && side < lightSide) side <<= 1;
    return std::min(side, std::max(lightSide, ShadowMapSet::kMinSide));
}

WorldShadows::WorldShadows(Renderer* renderer)
    : m_renderer(renderer),
      m_single(std::make_shared<SimpleShadowViewUpdater>()),
      m_cascade(std::make_shared<CascadeShadowViewUpdater>()) {}

WorldShadows::~WorldShadows() {
    std::vector<Entry> entries;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        entries.swap(m_entries);
    }
    for (const Entry& entry : entries)
        if (!entry.lent) Retire(entry.set);
    Retire(m_global.release());
}

// Takes ownership of the set. Null is accepted, so callers can pass an empty entry or
// m_global.release() unchecked. It does not lock m_lock itself, since UpdateShadowLights and
// AssignPooled call it with that lock held.
void WorldShadows::Retire(ShadowMapSet* set) {
    if (!set) return;
    // Every set updates once more in this frame; the set itself goes once this frame's tasks have run.
    qv_ShadowEpoch_Advance();
    if (m_renderer)
        m_renderer->RetireShadowSet(set);
    else
        delete set;
}

// Call with m_lock held. The reference lasts only until the next EntryOf or erase, because
// emplace_back may move the whole vector.
WorldShadows::Entry& WorldShadows::EntryOf(Lump* lump) {
    for (Entry& entry : m_entries)
        if (entry.lump == lump) return entry;
    Entry& made = m_entries.emplace_back();
    made.lump = lump;
    return made;
}

ShadowMapSet* WorldShadows::GetSet(const Lump* light) const {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Entry& entry : m_entries)
        if (entry.lump == light) return entry.set;
    return nullptr;
}

bool WorldShadows::IsLent(const Lump* light) const {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Entry& entry : m_entries)
        if (entry.lump == light) return entry.lent;
    return false;
}

std::size_t WorldShadows::GetEntryCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries.size();
}

// Only an owned set is carried out of the locked block to be retired; a lent one stays with the
// pool. An unknown light is ignored.
void WorldShadows::ForgetLight(const Lump* light) {
    ShadowMapSet* own = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = std::find_if(m_entries.begin(), m_entries.end(), [light](const Entry& e) { return e.lump == light; });
        if (found == m_entries.end()) return;
        if (!found->lent) own = found->set;
        m_entries.erase(found);
    }
    Retire(own);
}

void WorldShadows::AssignPooled(const std::vector<Lump*>& visible, const Lump* camera, ShadowMapPool& pool) {
    // Last frame's loans end here, before the pool lends again, so no entry keeps a map that may
    // now go to another light.
    for (Entry& entry : m_entries) {
        if (!entry.lent) continue;
        entry.set = nullptr;
        entry.lent = false;
    }
    const qvV3 eye = camera ? WorldPosition(camera) : qvV3{0.0f, 0.0f, 0.0f};
    m_sortedPooled.clear();
    std::uint32_t casting = 0;
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const Light* light = LightOf(visible[i]);
        if (!light) continue;
        const std::uint32_t flags = light->GetFlags();
        if (flags & F_LIGHT_CASTS_SHADOWS) ++casting;
        if (!(flags & F_LIGHT_CASTS_SHADOWS) || !(flags & F_LIGHT_SHADOWS_SUPPRESSED)) continue;
        const qvV3 at = WorldPosition(visible[i]);
        const float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
        // The squared distance is enough for sorting; the root is taken only for the lights that
        // reach Acquire.
        m_sortedPooled.emplace_back(static_cast<std::uint32_t>(i), dx * dx + dy * dy + dz * dz);
    }
    // Stable, so lights at equal distances keep their order in the visible list.
    std::stable_sort(m_sortedPooled.begin(), m_sortedPooled.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [index, distanceSquared] : m_sortedPooled) {
        Lump* lump = visible[index];
        Light* light = LightOf(lump);
        Entry& entry = EntryOf(lump);
        ShadowMapSet* lent = nullptr;
        const LightShadowParams& params = light->GetShadowParams();
        // The last argument is the distance to the edge of the light's reach: 30 away with a range
        // of 10 gives 20, and a camera inside the range gives a negative value.
        const bool taken = pool.Acquire(static_cast<std::uint32_t>(params.width < 0 ? 0 : params.width), params.height,
                                        &lent, light->GetNameString().c_str(),
                                        std::sqrt(distanceSquared) - light->GetRange());
        // An entry that still held a set of its own gives it up for the lent one.
        if (taken && entry.set && !entry.lent) Retire(entry.set);
        if (taken) entry.set = lent;
        // When Acquire refuses, an owned set is still in the entry and lent is false, so
        // UpdateShadowLights retires that set later in the same pass if the light is active.
        entry.lent = taken;
    }
    const auto pooled = static_cast<std::uint32_t>(m_sortedPooled.size());
    pool.SetLightCounts(pooled, casting, pooled);
}

void WorldShadows::UpdateShadowLights(World& world, const ShadowViewing& viewing, ShadowMapPool* pool) {
    const std::vector<Lump*> lights = world.GetLights();
    const std::vector<Lump*> visible = world.GetVisibleLights();
    std::vector<std::pair<ShadowMapSet*, Lump*>> updates;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Lights that left the world give their own sets up.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            // Compares pointer values only and never reads through the stored lump.
            if (std::find(lights.begin(), lights.end(), it->lump) != lights.end()) {
                ++it;
                continue;
            }
            if (!it->lent) Retire(it->set);
            it = m_entries.erase(it);
        }
        // When this step is skipped, entries keep the loans they already had.
        if (pool && viewing.viewport && world.IsViewportRegistered(viewing.viewport)) {
            pool->BeginFrame();
            AssignPooled(visible, viewing.camera, *pool);
        }
        const std::uint32_t level = static_cast<std::uint32_t>(qv_World_CascadesOfShadowLevel(viewing.shadowLevel));
        const bool translucent = pool && pool->GetTranslucentShadows();
        for (Lump* lump : visible) {
            if (!lump || !(lump->flags & Lump::ACTIVE)) continue;
            Light* light = LightOf(lump);
            if (!light) continue;
            Entry& entry = EntryOf(lump);
            const std::uint32_t flags = light->GetFlags();
            // Only an owned set is given up here. A lent one stays in the entry and is updated
            // below like any other.
            if (!(flags & F_LIGHT_CASTS_SHADOWS) || (flags & F_LIGHT_SHADOWS_SUPPRESSED)) {
                if (entry.set && !entry.lent) {
                    Retire(entry.set);
                    entry.set = nullptr;
                }
            } else {
                if (entry.lent) {  // lent before the light stopped taking its shadows from the pool
                    // Dropped without Retire, because the set is the pool's. Left in place, it
                    // would pass for an owned set in the rebuild test below and could be deleted.
                    entry.set = nullptr;
                    entry.lent = false;
                }
                const bool cascaded = light->GetCascadeCount() > 1;
                LightShadowParams description = light->GetShadowParams();
                if (cascaded) {
                    const auto side = static_cast<std::int32_t>(qv_Shadow_CascadeSideForView(
                        viewing.viewHeight, static_cast<std::uint32_t>(std::max(description.width, description.height))));
                    // Caps the local copy, not the light's own parameters. The side comes from the
                    // larger dimension, so 4096 x 1024 in a 1080-pixel view becomes 2048 x 1024.
                    description.width = std::min(description.width, side);
                    description.height = std::min(description.height, side);
                }
                bool rebuild = false;
                if (entry.set) {
                    entry.set->SetActiveViewCount(level);
                    // The width compared is the capped one, so a change of view height can also
                    // force a cascaded set to be rebuilt.
                    rebuild = (entry.set->GetColourAtlas() != nullptr) != translucent ||
                              (flags & F_LIGHT_SHADOW_SETTINGS_CHANGED) != 0 ||
                              entry.set->GetWidth() != ShadowMapSet::SideOf(description.width);
                }
                if (!entry.set || rebuild) {
                    Retire(entry.set);
                    entry.set = new ShadowMapSet(description, cascaded ? m_cascade : m_single, translucent);
                    entry.set->SetActiveViewCount(level);
                    // Cleared only once a new set exists, so a change made while the light was out
                    // of view still counts when it returns.
                    light->SetFlags(flags & ~F_LIGHT_SHADOW_SETTINGS_CHANGED);
                    entry.lent = false;
                }
            }
            UpdatePlacement(lump);
            if (entry.set) updates.emplace_back(entry.set, lump);
        }
    }
    // The sets' chains are queued outside the lock: they take render contexts and the device lock.
    if (!m_renderer) return;
    for (const auto& [set, lump] : updates)
        set->Update(*m_renderer, lump, viewing.camera, world, viewing.view, world.GetShadowCasters());
}

bool WorldShadows::CaptureGlobalShadow(World& world, Lump* lump, const qvBox& box, ShadowMapPool* pool) {
    Light* light = LightOf(lump);
    if (!light) return false;
    LightShadowParams description = light->GetShadowParams();
    description.cascadeCount = 0;
    const bool translucent = pool && pool->GetTranslucentShadows();
    auto made = std::make_unique<ShadowMapSet>(description, std::make_shared<GlobalShadowViewUpdater>(box), translucent);
    CaptureSetup everything;
    everything.type = CaptureSetup::kEverything;
    made->SetCaptureSetup(everything);
    // The old set goes through Retire; assigning over m_global directly would delete it at once,
    // while queued tasks might still draw it.
    Retire(m_global.release());
    m_global = std::move(made);
    world.RefreshDrawables();
    // Copied after the refresh, so the capture sees the current drawables.
    m_globalCasters = world.GetDrawables();
    UpdatePlacement(lump);
    // Camera and view are null because the updater works from the fixed box. Without a renderer
    // the set is made but not rendered, and the result is still true.
    if (m_renderer) m_global->Update(*m_renderer, lump, nullptr, world, nullptr, m_globalCasters);
    return true;
}

}  // namespace QV::Graphics
