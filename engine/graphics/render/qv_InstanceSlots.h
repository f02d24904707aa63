// QV::Graphics::InstanceSlots: the renderer's per-lump slot table, which instanced drawing reads: every
// lump's current and previous world matrices (for motion vectors), its cube-map id, its light-probe list
// index and its upload bookkeeping. Lumps get a slot when they are made and give it back when they die
// (the renderer's lump life-cycle listener).
//
// Slot indices come from one process-wide allocator with its own lock: the most recently returned index
// first, else the next never-used one. The lump keeps its index (renderSlot, -1 for none) and changes it
// only by atomic exchange. A lump whose index lies beyond the table waits (under the slot lock) until the
// next frame start, which grows the table to twice the index and initialises the slot: lumps are made on
// loader threads while the rendering thread reads the table, so the table only changes at frame start.
//
// Matrices are stored in rows of the GPU's layout: row i = (X axis i, Y axis i, Z axis i, translation i).
//
// Threads: Assign and Release from any thread (the slot lock guards the waiting list and slot resets);
// everything else on the rendering thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/system/containers/qv_PagedTable.h"

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}

// The process-wide slot index allocator.
std::int32_t qv_InstanceSlots_AllocateIndex();
void qv_InstanceSlots_ReleaseIndex(std::int32_t index);

namespace QV::Graphics {
inline constexpr std::uint32_t kQvInstanceSlotTableStart = 128000;
inline constexpr std::uint16_t kQvDefaultCubeMapId = 2;
inline constexpr std::uint16_t kQvDefaultLightProbeList = 1;
}  // namespace QV::Graphics

// One lump's render instance record, the slot table's element: what its instance constants carry to the
// GPU (the two parameters, the current and previous world matrices) and the upload bookkeeping.
struct qvRenderInstance {
    std::uint16_t cubeMapId = QV::Graphics::kQvDefaultCubeMapId;
    std::uint16_t lightProbeList = QV::Graphics::kQvDefaultLightProbeList;
    qvM34Columns current = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    qvM34Columns previous = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
    std::int32_t instanceBuffer = 0;  // the lump's block in the instance constant-buffer pool
    std::uint16_t uploadStamp = 0;
    std::uint16_t transformStamp = 0;
    std::uint8_t moved = 0;
    std::uint8_t uploadCounter = 1;  // 0, 1, 2 in turn; 1 when (re)initialised or changed
    std::uint8_t lumpFlagCopy = 0;   // the lump's flag 0x2 at initialisation (its shadow draws' rasterizer)
    std::uint8_t lumpValueCopy = 0;  // the lump's category at initialisation
    float spare[3] = {};

    // The two parameters back to 2 and 1, the moved flag down, the upload counter at 1 and the lump's
    // copied flag and value cleared; the matrices, the pool block and the stamps stay.
    void ResetParameters();
    // Taken from the lump when its slot is given: both matrices its world matrix, not moved, the upload
    // counter at 1, the lump's flag and category copied, never uploaded. The parameters and the pool
    // block stay.
    void SetFromLump(const QV::Lump& lump);
};

namespace QV::Graphics {

class InstanceSlots {
public:
    // A lump made: an index taken; its slot initialised when the table holds it, else it waits.
    void Assign(Lump* lump);
    // A lump going: its index given back; a waiting lump leaves the list, otherwise its slot is reset.
    void Release(Lump* lump);
    // Frame start: the table grown for the waiting lumps (twice the index) and their slots initialised.
    void ProcessPending();

    bool HasSlot(const Lump* lump) const;
    // The lump's slot, or a shared default one.
    const qvRenderInstance& Get(const Lump* lump) const;
    // The lump's slot for the rendering thread to change (its pool index), or null without one.
    qvRenderInstance* GetMutable(const Lump* lump) { return Find(lump); }
    // Once a frame (the frame stamp) for a lump that moves or moved last time: previous = current,
    // current = the lump's world matrix, moved = the lump's MATRIX_CHANGED. With a facing camera (the
    // position of the frame's camera), a lump whose object is a camera-aligned model takes its matrix
    // turned to face that camera, every frame its rows change (the camera moves while the lump stands),
    // and is uploaded again; without one it goes back to the lump's own matrix.
    void UpdateTransform(const Lump* lump, std::uint16_t frameStamp, const qvV3* facingCamera = nullptr);
    // current = the matrix (previous keeps the old), moved, stamped.
    void SetTransform(const Lump* lump, const qvM34& matrix, std::uint16_t frameStamp);
    // The cube-map id or light-probe list index stored (upload counter back to 1); false without a slot.
    bool SetCubeMapId(const Lump* lump, std::uint16_t id);
    // Without a slot the id is kept and applied at the next frame start (after the waiting lumps got
    // their slots); a lump that goes first takes its pending id with it.
    void DeferCubeMapId(Lump* lump, std::uint16_t id);
    bool SetLightList(const Lump* lump, std::uint16_t index);
    // The upload stamped and the counter advanced (1, 2, 0, 1, ...); nothing without a slot.
    void MarkUploaded(const Lump* lump, std::uint16_t frameStamp);

    std::size_t GetTableSize() const { return m_table.size(); }
    std::size_t GetWaitingCount();
    // Forgets the table and the waiting list (device resources released).
    void Clear();

private:
    qvRenderInstance* Find(const Lump* lump);

    // Made a page at a time: the table's 128,000 records cost only the pages of the slots in use.
    PagedTable<qvRenderInstance> m_table;  // rendering thread; resets under m_lock
    std::mutex m_lock;
    std::vector<Lump*> m_waiting;       // m_lock
    std::vector<std::pair<Lump*, std::uint16_t>> m_pendingCubeIds;  // m_lock
    bool m_started = false;             // the table is made on first use
};

}  // namespace QV::Graphics
