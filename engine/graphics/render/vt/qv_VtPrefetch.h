// QV::CVtPrefetchData: foresight for virtual texturing. The level's volume is divided into cells of 15 by
// 30 by 15 world units (y is up), and each cell lists the virtual-texture textures used by geometry in it.
// While playing, the camera sets a focus cell; the agent pass gathers the textures of the cells within 15
// cells of the focus, each weighted 1 / (0.08 |d|^2 + 1) by its distance d in cells (the largest weight
// of a texture wins), and the request list turns the heaviest ones into page requests, coarse levels
// first. A gather runs only when the camera or focus cell changed; its result is published double-
// buffered under the data's lock.
//
// Threads: built on the loading thread; gathered in the agent pass; the focus is set by the camera
// (under the lock, as one unit), and the request list reads the published result under the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/graphics/render/qv_PrefetchGrid.h"
#include "engine/system/locks/qv_Mutex.h"

struct qvM34;

namespace QV {

class Lump;
class Material;
class Model;

// A texture inside the virtual texture: its name and its rectangle in level-0 texels.
struct VtTextureRecord {
    std::string name;
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

struct VtPrefetchEntry {
    const VtTextureRecord* texture = nullptr;
    float weight = 0.0f;
};

class CVtPrefetchData {
public:
    static constexpr float kCellUnit = 15.0f;
    static constexpr float kCellScale[3] = {1.0f, 2.0f, 1.0f};
    static constexpr float kFocusScale = 1.25f;
    static constexpr float kFalloff = 0.08f;
    static constexpr float kReach = 225.0f;
    static constexpr std::uint32_t kSmallModelCells = 10;
    static constexpr std::uint32_t kFaceModelCells = 8000;

    CVtPrefetchData();

    void Clear();
    // Starts a level's data: cleared, then a grid over the box (minimum x, y, z, maximum x, y, z), or over
    // one cell from the origin without one. Nothing when disabled.
    void Build(const float* box, const std::string& logName);
    // Lists the texture in every cell the world box (minimum x, y, z, maximum x, y, z) overlaps, clamped to
    // the level's box.
    void AddTexture(const VtTextureRecord* texture, const float box[6]);
    // Parses a level's hierarchy into the cells: every model of every lump below root (depth first) with
    // its own box and its lump's world matrix. The root's box and matrix are remembered for AddHierarchy.
    void ParseHierarchy(Lump* root);
    // Further hierarchies (the level's accessories) into the existing grid: every model of every lump in
    // them is placed with the level root's remembered box and matrix.
    void AddHierarchy(const std::vector<Lump*>& hierarchies);
    // Places one model's textures: whole below 10 cells, face by face below 8000, not at all from 8000 on
    // (its textures only resolved). box is the model's local minimum x, y, z, maximum x, y, z.
    void AddModel(Model* model, const float box[6], const qvM34& world);
    // Sorts every cell, counts the entries.
    void Finish();
    void SetFocus(const float position[3], const float vector[3]);
    // Re-gathers when the camera or focus cell changed; true when it gathered.
    bool Update();
    // The published result: visit is called for its entries in order (heaviest first) under the lock, while
    // it answers true.
    void PublishedResult(const std::function<bool(const VtPrefetchEntry&)>& visit) const;

    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    std::uint32_t GetTotalEntries() const { return m_totalEntries; }
    const qvPrefetchGrid& GetGrid() const { return m_grid; }
    void GetFocus(std::int32_t position[3], std::int32_t focus[3]) const;

    // The texture records the data own (the level's builder registers each texture once here).
    const VtTextureRecord* AddRecord(const VtTextureRecord& record);
    // The virtual texture's table of textures (its layout's regions), which names resolve through: a
    // texture's name without folders and extension, in any case. Kept until the next table.
    void SetTextureTable(const std::vector<VtTextureRecord>& table);
    // The record of a texture name, or null (cached per build, also when missing).
    const VtTextureRecord* ResolveTexture(const char* name);
    static constexpr std::uint64_t kMaxCells = 4194304;

private:
    void MaterialTextures(const Material* material, std::vector<const VtTextureRecord*>* out);
    void Gather(std::vector<VtPrefetchEntry>* result, const std::int32_t focus[3]) const;
    float CellSize(int axis) const { return kCellUnit * kCellScale[axis]; }
    // The cells a world box (minimum x, y, z, maximum x, y, z) covers, ends exclusive.
    qvBox6 CellsOf(const float box[6]) const;

    std::string m_logName;
    bool m_enabled = true;
    std::uint32_t m_totalEntries = 0;
    float m_bounds[6] = {};
    qvPrefetchGrid m_grid;
    std::vector<std::unique_ptr<VtTextureRecord>> m_records;
    std::vector<std::unique_ptr<VtTextureRecord>> m_table;
    std::unordered_map<std::string, const VtTextureRecord*> m_tableByName;
    std::unordered_map<std::string, const VtTextureRecord*> m_nameCache;
    float m_rootBox[6] = {};
    float m_rootMatrix[12] = {};
    bool m_hasRoot = false;

    mutable qvMutex m_lock;
    std::int32_t m_positionCell[3] QV_GUARDED_BY(m_lock) = {0, 0, 0};
    std::int32_t m_focusCell[3] QV_GUARDED_BY(m_lock) = {0, 0, 0};
    std::int32_t m_lastPosition[3] = {-1, -1, -1};
    std::int32_t m_lastFocus[3] = {-1, -1, -1};
    std::uint32_t m_gatherMs QV_GUARDED_BY(m_lock) = 0;
    std::vector<VtPrefetchEntry> m_results[2];
    std::uint32_t m_currentResult QV_GUARDED_BY(m_lock) = 0;
};

}  // namespace QV
