// CDecalManager: the race's blood and oil decals. It loads the blood colours the game parameters name,
// keeps a ring of 50 reusable pool models for the oil pools under vehicles, ages the pools each frame
// (they grow over their duration and fade in with their growth), answers the wheels' question whether they
// stand in a pool, and of which colour, through a grid of 30-unit cells over the level, and digests the
// oil pools for the network game's desynchronisation check.
//
// There is one manager per race (the race holds it; GetInstance names it while it exists). The geometry
// is the engine decal service's (qvDecalPools): a pool is projected onto the level's triangles into one of
// the ring's models and hung under the manager's "Decals" lump, which SetLump hangs under the level root.
//
// Colours: index 0 .. 4 are the entries "peds", "puffed_up", "uproarious", "special3" and "special4" of
// "Ped_BloodColour" (dark red 0.534, 0, 0, 1 for one the table lacks), index 5 is "OilColour". Each of the
// first five also has a packed form, 0xAARRGGBB with every channel the float x 255 truncated.
//
// Ownership: the manager owns the decal lump, the pool models (hung under the decal lump while in use),
// the pools and the decal service. The level root is borrowed: SetLump(null) before the root goes.
//
// Threads: one lock guards the pools and the grid; every operation takes it, the pool query included
// (network rewinds change the pools from the dynamics history while wheel code asks).
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/peds/PedBloodDecals.h"

class CGameParameters;
class qvDecalPools;
namespace QV {
class Lump;
class Material;
}  // namespace QV

class CDecalManager final : public IBloodPoolManager {
public:
    static constexpr int kColourCount = 6;
    static constexpr int kOilColour = 5;
    static constexpr int kPoolModels = 50;
    static constexpr int kPoolModelTriangles = 100;
    static constexpr float kGridCell = 30.0f;
    static constexpr float kOilGrowthSeconds = 6.0f;
    static constexpr float kOilClip = 0.15f;
    // A found pool lies closer than the query's radius plus this; the grid is searched this much wider.
    static constexpr float kFindMargin = 3.0f;
    static constexpr float kSearchMargin = 4.0f;
    static constexpr std::uint32_t kColourChangedFlag = 0x200u;
    static constexpr const char* kBloodColourNames[5] = {"peds", "puffed_up", "uproarious", "special3", "special4"};

    CDecalManager();
    ~CDecalManager() override;
    CDecalManager(const CDecalManager&) = delete;
    CDecalManager& operator=(const CDecalManager&) = delete;

    static CDecalManager* GetInstance();

    // The colours from the parameters (null: the current race's), the decal lump, the shared pool
    // material and the pool models.
    void LoadLevelResources(const CGameParameters* parameters = nullptr);
    // Hangs the decal lump under the root and lays the pool grid over the root's bounds; a null root
    // detaches the decal lump. Both misuses are logged.
    void SetLump(QV::Lump* root);
    // Ages every pool: its growth fraction at the effect time, its lump's alpha 0.95 x that.
    void Update();
    // Pools whose owner moved away stop growing.
    void StopPoolGrowth();
    // A pool of the size (radius at full growth) under a vehicle, projected at the position with the oil
    // colour; it grows over 6 s. The next model of the ring is taken, and the pool using it before is
    // deleted. Null (nothing kept) when the projection finds no ground.
    CBloodPool* CreateOilPool(float size, const qvV3& position, QV::Lump* source, bool followsSource);
    // Takes the pool out (its model emptied, kept for the ring); the ring steps back when it was the newest.
    void RemoveBloodPool(CBloodPool* pool);

    bool FindBloodPool(const qvV3& point, float radius, qvV3* position, float* poolRadius, qvColour* colour) override;

    // xxHash-32 (seed 0) over every oil pool in list order: its lump's world matrix and current radius.
    std::uint32_t GetBloodPoolChecksum();
    // Every pool gone, the grid emptied, the ring back at its start; the pool models kept.
    void Reset();

    const qvColour& GetColour(int index) const { return m_colours[static_cast<std::size_t>(index)]; }
    std::uint32_t GetPackedColour(int index) const { return m_packed[static_cast<std::size_t>(index)]; }
    QV::Lump* GetDecalLump() const { return m_decalLump; }
    QV::Lump* GetPoolModel(int index) const { return m_poolModels[static_cast<std::size_t>(index)]; }
    int GetPoolRingIndex() const { return m_poolRing; }
    std::size_t GetPoolCount() const { return m_pools.size(); }
    std::array<int, 3> GetGridCounts() const { return m_gridCount; }
    qvDecalPools* GetDecalPools() const { return m_decalPools.get(); }

    // The packed form of a colour: alpha in the top byte, then red, green, blue.
    static std::uint32_t Pack(const qvColour& colour);

private:
    struct Pool {
        std::unique_ptr<CBloodPool> decal;
        qvV3 position{};
        bool cosmetic = false;
        int cell = -1;
        QV::Lump* model = nullptr;  // the ring's model it uses (not owned)
    };
    using PoolList = std::list<Pool>;

    int CellOf(const qvV3& point) const;
    void Unlink(PoolList::iterator pool);
    void ClearModel(QV::Lump* model);
    static float EffectTime();

    std::mutex m_lock;
    std::unique_ptr<qvDecalPools> m_decalPools;
    std::array<qvColour, kColourCount> m_colours{};
    std::array<std::uint32_t, 5> m_packed{};
    QV::Lump* m_decalLump = nullptr;  // owned
    QV::Lump* m_root = nullptr;       // borrowed
    QV::Material* m_poolMaterial = nullptr;  // one reference
    std::array<QV::Lump*, kPoolModels> m_poolModels{};  // owned
    int m_poolRing = 0;
    PoolList m_pools;  // newest first
    // The grid: cells of pool list positions, newest first.
    std::vector<std::list<PoolList::iterator>> m_cells;
    qvV3 m_gridMin{};
    qvV3 m_gridMax{};
    qvV3 m_cellSize{1.0f, 1.0f, 1.0f};
    std::array<int, 3> m_gridCount{0, 0, 0};
};
