#include "game/view/decals/CDecalManager.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/graphics/data/decal/qv_ArrayModels.h"
#include "engine/graphics/data/decal/qv_DecalPools.h"
#include "engine/graphics/data/decal/qv_TrailDecal.h"
#include "engine/graphics/effects/qv_VFXValueTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/scripting/binding/qv_LuaGlobalProperties.h"
#include "engine/scripting/binding/qv_LuaGlobalPropertyGroups.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_XXHash.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/peds/ped/PedSync.h"
#include "game/tuning/CGameParameters.h"

namespace {

std::atomic<CDecalManager*> g_decalManager{nullptr};

constexpr qvColour kDefaultBlood{0.534f, 0.0f, 0.0f, 1.0f};
// The effects' colour group and the value in it that follows the peds' blood.
constexpr const char* kBloodRedGroup = "effects.globals.colour";
constexpr const char* kBloodRedValue = "blood_red";
// The decal service's geometry queries keep to the lumps whose group word, under the mask, is the level's
// (the level and its accessories): never a car, a pedestrian or a decal (flag 0x40000000) itself.
constexpr std::int32_t kQueryMaskA = 0x400000F0;
constexpr std::int32_t kQueryMaskB = 16;

std::uint32_t ChannelByte(float value) { return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f); }

// A cell count along one axis: enough 30-unit cells to cover the extent, and at least one (a flat or
// empty level still gets a cell).
int CellCount(float extent) {
    const int count = static_cast<int>(extent / CDecalManager::kGridCell + 0.9999f);
    return std::max(count, 1);
}

}  // namespace

CDecalManager::CDecalManager() {
    g_decalManager.store(this, std::memory_order_release);
    m_decalPools = std::make_unique<qvDecalPools>();
    m_decalPools->queryGroupA = kQueryMaskA;
    m_decalPools->queryGroupB = kQueryMaskB;
    m_accessoryWatch = MakeAccessoryWatch(this);
    for (int i = 0; i < kColourCount; ++i) m_colours[static_cast<std::size_t>(i)] = kDefaultBlood;
}

CDecalManager::~CDecalManager() {
    // A rollback after the manager went would ask it for its decals.
    qv_DynHistory_RemoveEventsOf(static_cast<IPedBloodManager*>(this));
    m_accessoryWatch.reset();  // no more word of lumps going: the manager's own go next
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ClearBloodLocked();
        for (auto& row : m_smears) row.clear();
        m_cells.clear();
        while (!m_pools.empty()) Unlink(m_pools.begin());
        delete m_scratchLump;
        m_scratchLump = nullptr;
        ReleaseMaterials();
        // Detached first: a full lump hangs under its successor.
        ReturnLevelDamageLumps();
        for (QV::Lump* lump : m_levelDamage) delete lump;
        m_levelDamage.clear();
        m_levelDamageFree.clear();
        for (QV::Lump*& model : m_poolModels) {
            delete model;  // a model in use is detached from the decal lump first
            model = nullptr;
        }
        delete m_decalLump;
        m_decalLump = nullptr;
        if (m_poolMaterial) m_poolMaterial->Release();
        m_poolMaterial = nullptr;
    }
    m_decalPools.reset();
    CDecalManager* self = this;
    g_decalManager.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

CDecalManager* CDecalManager::GetInstance() { return g_decalManager.load(std::memory_order_acquire); }

std::uint32_t CDecalManager::Pack(const qvColour& colour) {
    return (ChannelByte(colour.a) << 24) | (ChannelByte(colour.r) << 16) | (ChannelByte(colour.g) << 8) | ChannelByte(colour.b);
}

// The pools' clock is the steps' (mechanics time): a pool is made in a step, the cars' wheels find it and
// the network's checks hash it there, so its size at a step must not depend on the frame rate. The frame's
// growth follows the same clock.
float CDecalManager::EffectTime() { return qv_Time_GetMechanicsSeconds(); }

void CDecalManager::LoadLevelResources(const CGameParameters* parameters) {
    if (!parameters) parameters = GameParameters_Current();
    std::unique_lock<std::mutex> lock(m_lock);
    for (int i = 0; i < 5; ++i) {
        qvColour colour = kDefaultBlood;
        if (parameters) parameters->FindBloodColour(kBloodColourNames[i], colour);
        m_colours[static_cast<std::size_t>(i)] = colour;
        m_packed[static_cast<std::size_t>(i)] = Pack(colour);
    }
    m_colours[kOilColour] = parameters ? parameters->OilColour : qvColour{0.0f, 0.0f, 0.0f, 1.0f};
    LoadMaterials(parameters);
    if (!m_poolMaterial) m_poolMaterial = qv_Material_FindAndAddRef("Expanding_pool");
    if (!m_decalLump) m_decalLump = new QV::Lump("Decals");
    if (!m_scratchLump) {
        // It stands in for the struck accessory in the decal queries, which keep to the level's group.
        m_scratchLump = new QV::Lump();
        m_scratchLump->ownerType = static_cast<std::uint32_t>(kQueryMaskB);
    }
    m_decalPools->quadTiles.columns = parameters ? parameters->Ped_BloodSplatterTiling.x : 0.0f;
    m_decalPools->quadTiles.rows = parameters ? parameters->Ped_BloodSplatterTiling.y : 0.0f;
    m_decalPools->quadTiles.firstTile = parameters ? parameters->Ped_BloodSplatterStartTile : 0;
    m_decalPools->quadTiles.tileCount = parameters ? parameters->Ped_BloodSplatterTileCount : 16;
    m_decalPools->cardTiles.columns = parameters ? parameters->Ped_BloodSplatTiling.x : 0.0f;
    m_decalPools->cardTiles.rows = parameters ? parameters->Ped_BloodSplatTiling.y : 0.0f;
    m_decalPools->cardTiles.firstTile = parameters ? parameters->Ped_BloodSplatStartTile : 0;
    m_decalPools->cardTiles.tileCount = parameters ? parameters->Ped_BloodSplatTileCount : 16;
    // The level damage lumps, made once (with the level's resources, after the level's own geometry).
    while (static_cast<int>(m_levelDamage.size()) < kLevelDamageLumps) {
        auto* triangles = new qvTriArrayModel();
        if (!triangles->Initialise(kLevelDamageTriangles, nullptr)) {
            triangles->Release();
            break;
        }
        qv_Model_SetName(triangles, "Level damage");
        auto* lump = new QV::Lump("Level damage");
        lump->SetObject(triangles);
        triangles->Release();
        m_levelDamage.push_back(lump);
        m_levelDamageFree.push_back(lump);
    }
    // The service's splat cards and free splatter and pool geometry, made once.
    if (m_decalPools->quadPool.empty() && m_decalPools->trianglePool.empty()) m_decalPools->Initialise();
    CreateSmearStrips();
    for (QV::Lump*& model : m_poolModels) {
        if (model) continue;
        auto* triangles = new qvTriArrayModel();
        if (!triangles->Initialise(kPoolModelTriangles, nullptr)) {
            triangles->Release();
            break;
        }
        model = new QV::Lump("Multitri");
        model->SetObject(triangles);
        triangles->Release();
    }
    m_poolRing = 0;
    const qvColour peds = m_colours[0];
    // The colour group may have to load its script module: not under the decal lock, which blood calls
    // from scripts take.
    lock.unlock();
    PublishBloodRed(peds);
}

void CDecalManager::PublishBloodRed(const qvColour& colour) {
    auto* group = dynamic_cast<QV::CLuaGlobalProperties<vfxColour>*>(qv_LoadOptionalLuaGlobalProperty(kBloodRedGroup));
    if (!group) return;  // a race whose scripts declare no colour group has nothing to tell
    group->StoreValue(kBloodRedValue, vfxColour(static_cast<int>(ChannelByte(colour.r)),
                                                static_cast<int>(ChannelByte(colour.g)),
                                                static_cast<int>(ChannelByte(colour.b))));
}

void CDecalManager::SetLump(QV::Lump* root) {
    if (!m_decalLump) {
        qv_Log("CDecalManager::SetLump: null decal lump");
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_root = root;
    if (!root) {
        qv_Log("CDecalManager::SetLump: null root lump");
        m_decalLump->Detach();
        return;
    }
    root->AppendChild(m_decalLump);
    qvBox box{};
    if (QV::Lump::GetHierarchyBounds(root, &box, nullptr) != 0) box = {{0, 0, 0}, {0, 0, 0}};
    // The pools keep their cells through a new grid: they are filed again below.
    for (auto& cell : m_cells) cell.clear();
    m_gridMin = box.min;
    m_gridMax = box.max;
    m_gridCount = {CellCount(box.max.x - box.min.x), 1, CellCount(box.max.z - box.min.z)};
    const auto size = [](float extent, int count) { return extent > 0.0f ? extent / static_cast<float>(count) : 1.0f; };
    m_cellSize = {size(box.max.x - box.min.x, m_gridCount[0]), size(box.max.y - box.min.y, 1),
                  size(box.max.z - box.min.z, m_gridCount[2])};
    m_cells.assign(static_cast<std::size_t>(m_gridCount[0] * m_gridCount[2]), {});
    for (auto it = m_pools.begin(); it != m_pools.end(); ++it) {
        it->cell = CellOf(it->position);
        m_cells[static_cast<std::size_t>(it->cell)].push_back(it);
    }
}

int CDecalManager::CellOf(const qvV3& point) const {
    const auto axis = [](float p, float min, float cell, int count) {
        const int i = static_cast<int>((p - min) / cell);
        return std::clamp(i, 0, count - 1);
    };
    const int x = axis(point.x, m_gridMin.x, m_cellSize.x, m_gridCount[0]);
    const int z = axis(point.z, m_gridMin.z, m_cellSize.z, m_gridCount[2]);
    return z * m_gridCount[0] + x;
}

void CDecalManager::Update() {
    std::lock_guard<std::mutex> lock(m_lock);
    const float now = EffectTime();
    for (Pool& pool : m_pools) {
        pool.decal->Animate(now);
        if (QV::Lump* lump = pool.decal->GetLump()) lump->flags |= kColourChangedFlag;
    }
    ShowAndHideByTime();
}

void CDecalManager::StopPoolGrowth() {
    std::lock_guard<std::mutex> lock(m_lock);
    const float now = EffectTime();
    for (Pool& pool : m_pools) pool.decal->CheckOwner(now);
}

void CDecalManager::ClearModel(QV::Lump* model) {
    if (!model) return;
    model->Detach();
    if (auto* triangles = dynamic_cast<qvTriArrayModel*>(model->object)) triangles->SetTriangleCount(0);
}

void CDecalManager::Unlink(PoolList::iterator pool) {
    if (pool->cell >= 0 && static_cast<std::size_t>(pool->cell) < m_cells.size()) {
        auto& cell = m_cells[static_cast<std::size_t>(pool->cell)];
        cell.remove(pool);
    }
    QV::Lump* model = pool->model;
    const bool cosmetic = pool->cosmetic;
    m_pools.erase(pool);
    if (cosmetic) {
        // A blood pool's geometry is the decal service's: it goes back there.
        if (model) {
            model->Detach();
            model->SetMaterial(nullptr);
            m_decalPools->ReturnTriangleLump(model);
        }
    } else {
        ClearModel(model);
    }
}

CBloodPool* CDecalManager::CreateOilPool(float size, const qvV3& position, QV::Lump* source, bool followsSource) {
    std::lock_guard<std::mutex> lock(m_lock);
    QV::Lump* model = m_poolModels[static_cast<std::size_t>(m_poolRing)];
    if (!model || !m_root || !m_decalLump) return nullptr;
    if (model->parent) {
        // The ring has come round: the oldest pool gives up its model.
        for (auto it = m_pools.begin(); it != m_pools.end(); ++it) {
            if (it->model != model) continue;
            // A rollback to before this gives the pool back (in every race: a replay's rewind too).
            if (const CBloodPool* old = it->decal.get()) {
                PedSync_File(new (std::nothrow) CPedSync::DestroyBloodPool(static_cast<IPedBloodManager*>(this), it->position,
                                                                           old->GetStartTime(), old->GetEndTime(),
                                                                           old->GetProgress(), old->GetSize()));
            }
            Unlink(it);
            break;
        }
        ClearModel(model);
    }
    QV::Lump* projected = m_decalPools->Project(size * 2.0f, position, m_root, m_poolMaterial, kOilClip, nullptr, model, nullptr);
    if (!projected) return nullptr;
    // A re-run of rewound ticks makes again the pools it made before: the ring stays put.
    if (qv_Physics_GetResimulationMode() == 0) m_poolRing = (m_poolRing + 1) % kPoolModels;
    // The projected geometry lies in the level's space: the pool's place is where it was asked for.
    return KeepPool(projected, m_colours[kOilColour],
                    std::make_unique<CBloodPool>(size, kOilGrowthSeconds, projected, 0.0f, source, followsSource), position,
                    false);
}

CBloodPool* CDecalManager::KeepPool(QV::Lump* projected, const qvColour& colour, std::unique_ptr<CBloodPool> decal,
                                    const qvV3& position, bool cosmetic) {
    QV_ASSERT_MSG(projected, "a kept blood pool has the lump it was projected onto");
    projected->flags |= kColourChangedFlag;
    projected->SetColour(colour);
    m_decalLump->AppendChild(projected);
    Pool pool;
    pool.decal = std::move(decal);
    pool.position = position;
    pool.model = projected;
    pool.cosmetic = cosmetic;
    m_pools.push_front(std::move(pool));
    auto it = m_pools.begin();
    if (!m_cells.empty()) {
        it->cell = CellOf(it->position);
        m_cells[static_cast<std::size_t>(it->cell)].push_front(it);
    }
    PedSync_Raise<CPedSync::CreateBloodPool>(static_cast<IPedBloodManager*>(this), static_cast<const void*>(it->decal.get()),
                                             position);
    return it->decal.get();
}

void CDecalManager::RemovePoolRecord(const void* pool, const qvV3& position) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_pools.begin(); it != m_pools.end(); ++it) {
        // Found by its place: a pool that a rollback made again (the ring had taken it) is another object
        // at the same place, and a pool made later may have taken the old one's memory elsewhere.
        (void)pool;
        if (it->position.x != position.x || it->position.y != position.y || it->position.z != position.z) continue;
        const int previous = (m_poolRing + kPoolModels - 1) % kPoolModels;
        if (it->model && it->model == m_poolModels[static_cast<std::size_t>(previous)]) m_poolRing = previous;
        Unlink(it);
        return;
    }
}

void CDecalManager::RestorePool(const qvV3& position, float size, float startTime, float endTime, float progress) {
    CBloodPool* pool = CreateOilPool(size, position, nullptr, false);
    if (!pool) return;
    std::lock_guard<std::mutex> lock(m_lock);
    pool->SetTiming(startTime, endTime, progress);
}

void CDecalManager::RemoveBloodPool(CBloodPool* pool) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_pools.begin(); it != m_pools.end(); ++it) {
        if (it->decal.get() != pool) continue;
        const int previous = (m_poolRing + kPoolModels - 1) % kPoolModels;
        if (it->model && it->model == m_poolModels[static_cast<std::size_t>(previous)]) m_poolRing = previous;
        Unlink(it);
        return;
    }
}

bool CDecalManager::FindBloodPool(const qvV3& point, float radius, qvV3* position, float* poolRadius, qvColour* colour) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_cells.empty()) return false;
    const float limit = radius + kFindMargin;
    float best = limit;
    const Pool* found = nullptr;
    const float reach = radius + kSearchMargin;
    const auto range = [](float lo, float hi, float min, float cell, int count, int& first, int& end) {
        first = static_cast<int>((std::max(lo, min) - min) / cell);
        end = std::min(static_cast<int>((hi - min) / cell) + 1, count);
    };
    int x0, x1, z0, z1;
    range(point.x - reach, point.x + reach, m_gridMin.x, m_cellSize.x, m_gridCount[0], x0, x1);
    range(point.z - reach, point.z + reach, m_gridMin.z, m_cellSize.z, m_gridCount[2], z0, z1);
    int y0, y1;
    range(point.y - reach, point.y + reach, m_gridMin.y, m_cellSize.y, m_gridCount[1], y0, y1);
    if (y0 >= y1) return false;
    const float now = EffectTime();
    for (int z = z0; z < z1; ++z) {
        for (int x = x0; x < x1; ++x) {
            for (const PoolList::iterator& it : m_cells[static_cast<std::size_t>(z * m_gridCount[0] + x)]) {
                const Pool& pool = *it;
                const qvV3& at = pool.position;
                const qvV3 d{point.x - at.x, point.y - at.y, point.z - at.z};
                const float distance = std::sqrt(qv_V3_Dot(d, d));
                if (!(distance < best)) continue;
                best = distance;
                found = &pool;
                if (position) *position = at;
                if (poolRadius) *poolRadius = pool.decal->CurrentSize(now);
            }
        }
    }
    if (!found) return false;
    if (colour) *colour = found->model ? *found->model->GetColour() : m_colours[kOilColour];
    return true;
}

std::uint32_t CDecalManager::GetBloodPoolChecksum() {
    std::lock_guard<std::mutex> lock(m_lock);
    qv_XXHashStream hash(0);
    const float now = EffectTime();
    for (const Pool& pool : m_pools) {
        if (pool.cosmetic) continue;
        qvM34 world{};
        if (pool.model) pool.model->GetWorldMatrix(&world);
        hash.Add(&world, sizeof world);
        // The geometry's lump sits at the level's origin: the pool's own place tells pools apart.
        hash.Add(&pool.position, sizeof pool.position);
        const float radius = pool.decal->CurrentSize(now);
        hash.Add(&radius, sizeof radius);
    }
    return hash.Finish();
}

void CDecalManager::Reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto& cell : m_cells) cell.clear();
    for (Pool& pool : m_pools) pool.cell = -1;
    while (!m_pools.empty()) Unlink(m_pools.begin());
    ClearBloodLocked();
    ReturnLevelDamageLumps();
    for (QV::Lump* model : m_poolModels) ClearModel(model);
    // Whatever else hangs under the decal lump goes.
    if (m_decalLump) {
        while (QV::Lump* child = m_decalLump->firstChild) delete child;
    }
    m_poolRing = 0;
}
