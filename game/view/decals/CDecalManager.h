// CDecalManager: the race's blood and oil decals. It loads the blood colours and decal materials the game
// parameters name, keeps a ring of 50 reusable pool models for the oil pools under vehicles, makes the
// peds' blood (splats on objects and accessories, ground splatters, growing pools and the smear strips they
// drag), ages the pools and animated splats each frame (they grow over their duration and fade in with
// their growth), shows and hides splats and splatters by time so that a replay can scrub back and forth,
// answers the wheels' question whether they stand in a pool, and of which colour, through a grid of
// 30-unit cells over the level, and digests the oil pools for the network game's desynchronisation check.
//
// There is one manager per race (the race holds it; GetInstance names it while it exists). The geometry
// is the engine decal service's (qvDecalPools): a pool is projected onto the level's triangles into one of
// the ring's models and hung under the manager's "Decals" lump, which SetLump hangs under the level root.
//
// Colours: index 0 .. 4 are the entries "peds", "puffed_up", "uproarious", "special3" and "special4" of
// "Ped_BloodColour" (dark red 0.534, 0, 0, 1 for one the table lacks), index 5 is "OilColour". Each of the
// first five also has a packed form, 0xAARRGGBB with every channel the float x 255 truncated. Colour 0
// is also handed to the effects as their global colour "blood_red".
//
// Material sets: six sets of five clones (one per blood index; an index whose packed colour is 0 has none):
// object splats, accessory splats, ground splatters, smears, growing pools and animated splatters, and the
// shared pool material the oil pools use.
//
// Ownership: the manager owns the decal lump, the pool models (hung under the decal lump while in use),
// the pools, splats, splatters and smear strips, the material sets and the decal service. Geometry taken
// from the decal service goes back to it when its decal goes. The level root is borrowed: SetLump(null) before the root goes.
//
// Threads: one lock guards the pools and the grid; every operation takes it, the pool query included
// (network rewinds change the pools from the dynamics history while wheel code asks).
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <tuple>
#include <mutex>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/peds/blood/PedBloodDecals.h"

class CGameParameters;
struct qvARSessionType;
class qvDecal;
class qvDecalPools;
namespace QV {
class Lump;
class Material;
}  // namespace QV

class CDecalManager final : public IPedBloodManager, public IBloodPoolManager {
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
    static constexpr int kBloodIndices = 5;
    // The material sets, in load order.
    enum MaterialSet { kSplatSet, kSingleSplatSet, kSplatterSet, kSmearSet, kExpandingSet, kAnimatedSet, kMaterialSets };
    static constexpr float kBloodPoolSeconds = 4.0f;
    static constexpr float kBloodPoolClip = 0.8f;
    static constexpr float kAccessoryClip = 0.5f;
    static constexpr int kSmearStrips = 80;
    static constexpr int kSmearQuads = 50;
    // Past this many live accessory splats the oldest not drawn lately makes room.
    static constexpr int kAccessorySplatLimit = 20;
    static constexpr std::uint32_t kRecentlyDrawnFrames = 10;
    // The owner-type byte of a splat lump under an accessory.
    static constexpr std::uint32_t kSplatLumpTag = 'P';
    // Level damage: a free list of lumps of 300 triangles; a lump with fewer than 20 left makes way for a
    // fresh one in its cell of 100 units (per material).
    static constexpr int kLevelDamageLumps = 20;
    static constexpr int kLevelDamageTriangles = 300;
    static constexpr int kLevelDamageReserve = 20;
    static constexpr float kLevelDamageCell = 0.01f;
    static constexpr float kLevelDecalClip = 0.8f;
    // The kinds of a recorded item.
    static constexpr std::uintptr_t kRecordRemoval = 1;
    static constexpr std::uintptr_t kRecordAddition = 2;

    // The replay's item of a level damage decal (the lump a pointer: 56 bytes).
    struct LevelDecalRecord {
        std::uint32_t reserved = 0;
        qvV3 position{};
        float size = 0.0f;
        float angle = 0.0f;  // degrees
        QV::Lump* lump = nullptr;
        qvV2 cell{};
        qvV3 normal{};
        std::int32_t triangles = 0;  // the lump's before the decal
    };

    // The replay's item of an accessory splat made (kind 2) or removed (kind 1); the accessory a pointer
    // (48 bytes). Index count 0: the splat had a lump of its own; else the count of the shared lump's
    // model before it.
    struct AccessorySplatRecord {
        QV::Lump* accessory = nullptr;
        qvV3 normal{};
        qvV3 position{};
        float size = 0.0f;
        std::uint16_t id = 0;
        std::uint16_t indexCount = 0;
        std::int32_t bloodIndex = 0;
    };
    // A ground splatter: shown while its lump is there; end 0 while open; times in whole milliseconds.
    struct Splatter {
        QV::Lump* lump = nullptr;
        std::int32_t startMs = 0;
        qvV3 position{};
        float a = 0.0f;
        float b = 0.0f;
        float c = 0.0f;
        int bloodIndex = 0;
        std::int32_t endMs = 0;
        Splatter* replaced = nullptr;
    };
    struct ObjectSplat {
        QV::Lump* lump = nullptr;    // owned
        QV::Lump* parent = nullptr;  // borrowed: what it hangs under while shown
        float createdAt = 0.0f;      // seconds of effect time
    };
    struct AccessorySplatNode {
        QV::Lump* lump = nullptr;       // owned while it lives (under the accessory)
        QV::Lump* accessory = nullptr;  // borrowed
        qvV3 normal{};
        qvV3 position{};
        float size = 0.0f;
        std::uint16_t id = 0;
        std::uint16_t indexCount = 0;  // of the lump's model before this splat
        int bloodIndex = 0;
        std::vector<AccessorySplatNode> subSplats;  // later splats into the same lump
    };

    CDecalManager();
    ~CDecalManager() override;
    CDecalManager(const CDecalManager&) = delete;
    CDecalManager& operator=(const CDecalManager&) = delete;

    static CDecalManager* GetInstance();

    // ---- The peds' blood ----
    // A splat card of the size laid on the level's ground at the point, hung under the ped lump's parent
    // (the decal lump without one); shown from now on.
    void SplatGround(const qvV3& point, const qvV3& normal, float size, QV::Lump* ped, int bloodIndex) override;
    // A splat projected onto the accessory's own model along the normal (id 0: the next one).
    void SplatAccessory(QV::Lump* accessory, const qvV3& point, const qvV3& normal, float scale, QV::Lump* ped,
                        int bloodIndex) override;
    bool AddAccessorySplatWithId(QV::Lump* accessory, const qvV3& point, const qvV3& normal, float size, std::uint16_t id,
                                 int bloodIndex);
    // A cosmetic pool growing at the point for 4 s: false when nothing was projected.
    bool StartPool(const qvV3& point, float size, int bloodIndex) override;
    // A ground splatter: a the extent of the scattered square, b the splats' size, c the reach within which
    // the point moves off the surfaces. When the decal service has no free splatter geometry the oldest
    // splatter is hidden to make room (false when it was made this millisecond, or nothing was placed).
    bool AddSplatter(const qvV3& point, float a, float b, float c, int bloodIndex, bool animated) override;
    // The next smear strip of the index's row (the least recently handed out), now the owner's.
    qvDecal* CreateSmear(ISmearOwner* owner, int bloodIndex) override;
    QV::Lump* GetBloodRoot() override { return m_decalLump; }
    // The blood's undo records (filed in a network race: the splat, the pool and the splatter made; in
    // every race: a live pool deleted for its ring model) taken back on a rollback.
    void RemoveSplatRecord(const void* splat) override;
    void RemovePoolRecord(const void* pool, const qvV3& position) override;
    void RestorePool(const qvV3& position, float size, float startTime, float endTime, float progress) override;
    void RemoveSplatterRecord(const void* splatter) override;

    // ---- Level damage ----
    // A decal of the material on the level at the position, turned by a random angle about the normal,
    // with the cell of its texture atlas: into the lump of its material and 100-unit cell (a fresh one
    // when that lump is nearly full and the free list has one). Recorded for the replay when triangles
    // were added. False when nothing was projected.
    bool AddLevelDecal(QV::Material* material, const qvV3& position, const qvV3& normal, float size, const qvV2& cell);
    // The replay's handling of a recorded decal: forwards projects it again into its lump, backwards cuts
    // the lump back to the triangles it had; a lump that is not one of the manager's is left alone.
    void ReplayLevelDecal(const LevelDecalRecord& record, bool forward);
    // The lump filled for the material and position's cell, or null.
    QV::Lump* FindLevelDecalLump(QV::Material* material, const qvV3& position) const;
    std::size_t GetFreeLevelDamageLumps() const { return m_levelDamageFree.size(); }
    static qvARSessionType* GetLevelDecalType();
    // The replay's handling of a recorded accessory splat: made again with its recorded values and id
    // (nothing when a splat of that id is there), or taken back: a splat that shared a lump is cut out of
    // it (every later splat of its id, the model cut back to the recorded count), one with its own lump is
    // removed. A record of an accessory that is gone is passed over.
    void ReplayAccessorySplat(const AccessorySplatRecord& record, bool make);
    static qvARSessionType* GetAccessorySplatType();
    // Whether the lump is an accessory that was splatted and still lives.
    bool IsSplattedAccessory(const QV::Lump* lump) const;

    // The undo operations of a network rewind, and the accessory splat limit's.
    void RemoveSplatter(Splatter* splatter);
    void RemoveObjectSplat(ObjectSplat* splat);
    void RemoveAccessorySplat(AccessorySplatNode* node);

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
    // Every pool, splat and splatter gone, the grid emptied, the rings back at their start, every smear
    // strip without owner; the pool models and strips kept.
    void Reset();

    const qvColour& GetColour(int index) const {
        QV_ASSERT_MSG(index >= 0 && index < kColourCount, "a decal colour index is one of the manager's colours");
        return m_colours[static_cast<std::size_t>(index)];
    }
    std::uint32_t GetPackedColour(int index) const {
        QV_ASSERT_MSG(index >= 0 && static_cast<std::size_t>(index) < m_packed.size(), "a packed colour index is one of the manager's packed colours");
        return m_packed[static_cast<std::size_t>(index)];
    }
    // A vehicle's blood mark takes the packed colour of the blood index (0 for an index out of range).
    std::uint32_t GetBloodMarkColour(int bloodIndex) const override {
        return bloodIndex >= 0 && bloodIndex < kOilColour ? GetPackedColour(bloodIndex) : 0u;
    }
    QV::Lump* GetDecalLump() const { return m_decalLump; }
    QV::Lump* GetPoolModel(int index) const {
        QV_ASSERT_MSG(index >= 0 && index < kPoolModels, "a pool model index is one of the manager's pool models");
        return m_poolModels[static_cast<std::size_t>(index)];
    }
    int GetPoolRingIndex() const { return m_poolRing; }
    std::size_t GetPoolCount() const { return m_pools.size(); }
    std::array<int, 3> GetGridCounts() const { return m_gridCount; }
    qvDecalPools* GetDecalPools() const { return m_decalPools.get(); }
    QV::Material* GetMaterial(int set, int bloodIndex) const {
        return m_materials[static_cast<std::size_t>(set)][static_cast<std::size_t>(bloodIndex)];
    }
    const std::list<Splatter>& GetSplatters() const { return m_splatters; }
    const std::list<ObjectSplat>& GetObjectSplats() const { return m_objectSplats; }
    const std::list<AccessorySplatNode>& GetAccessorySplats() const { return m_accessorySplats; }
    std::size_t GetAnimatedSplatCount() const { return m_animatedSplats.size(); }
    int GetSmearRing(int row) const {
        QV_ASSERT_MSG(row >= 0 && row < kBloodIndices, "a smear ring row is one of the blood rows");
        return m_smearRing[static_cast<std::size_t>(row)];
    }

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
    // Stores the red, green and blue bytes of the peds' blood colour as the effects' colour
    // "effects.globals.colour.blood_red", so that blood effects match the decals; without that group
    // (its module neither loaded nor found) nothing is stored.
    static void PublishBloodRed(const qvColour& colour);
    // Tints a freshly projected pool, hangs it below the decal lump and keeps its record (in its cell
    // when the level has cells); the peds' sync hears of it. The pool's decal. Under m_lock.
    CBloodPool* KeepPool(QV::Lump* projected, const qvColour& colour, std::unique_ptr<CBloodPool> decal,
                         const qvV3& position, bool cosmetic);
    void Unlink(PoolList::iterator pool);
    void ClearModel(QV::Lump* model);
    static float EffectTime();
    static std::int32_t EffectTimeMs();
    void LoadMaterials(const CGameParameters* parameters);
    void ReleaseMaterials();
    void CreateSmearStrips();
    QV::Lump* PlaceSplatter(const Splatter& splatter);
    void HideSplatter(Splatter& splatter);
    void ShowAndHideByTime();
    void RemoveAccessorySplatLocked(std::list<AccessorySplatNode>::iterator node);
    void ReturnAccessoryLump(QV::Lump* lump);
    void ClearBloodLocked();
    // Records a made or removed splat for the replay (while it records).
    static void RecordAccessorySplat(const AccessorySplatNode& node, std::uintptr_t kind);
    // An accessory is going: its splats' lumps are taken off it (back to the decal service) first, so
    // that none goes with it while its node names it.
    void DropAccessorySplats(const QV::Lump* accessory);
    bool HasAccessorySplatId(std::uint16_t id) const;
    struct AccessoryWatch;
    struct AccessoryWatchDeleter {
        void operator()(AccessoryWatch* watch) const;
    };
    static std::unique_ptr<AccessoryWatch, AccessoryWatchDeleter> MakeAccessoryWatch(CDecalManager* manager);
    static bool IsBloodIndex(int index) { return index >= 0 && index < kBloodIndices; }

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

    std::array<std::array<QV::Material*, kBloodIndices>, kMaterialSets> m_materials{};  // one reference each
    QV::Lump* m_scratchLump = nullptr;  // owned: lends an accessory's model to the projection
    std::list<Splatter> m_splatters;    // oldest first
    std::list<Splatter>::iterator m_recycle;
    bool m_recycling = false;
    std::list<ObjectSplat> m_objectSplats;  // newest first
    std::list<std::unique_ptr<CBloodSplatAnim>> m_animatedSplats;  // newest first
    std::list<AccessorySplatNode> m_accessorySplats;  // oldest first
    // The splatted accessories that live (told of their destruction); its own lock.
    std::unique_ptr<AccessoryWatch, AccessoryWatchDeleter> m_accessoryWatch;
    int m_liveAccessorySplats = 0;
    std::array<std::vector<std::unique_ptr<qvDecal>>, kBloodIndices> m_smears;
    std::array<int, kBloodIndices> m_smearRing{};
    // Level damage: every lump is the manager's (m_levelDamage owns them; the free list and the map name
    // them), hung under the decal lump (a full one under its successor) while in use.
    using LevelDecalKey = std::tuple<const QV::Material*, std::int16_t, std::int16_t>;
    std::vector<QV::Lump*> m_levelDamage;
    std::vector<QV::Lump*> m_levelDamageFree;
    std::map<LevelDecalKey, QV::Lump*> m_levelDecals;
    bool IsLevelDamageLump(const QV::Lump* lump) const;
    void ReturnLevelDamageLumps();
};
