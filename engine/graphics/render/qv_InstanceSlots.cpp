// The renderer's per-lump slot table and the process-wide slot index allocator.
#include "engine/graphics/render/qv_InstanceSlots.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_ModelCameraAligned.h"
#include "engine/system/records/qv_ProcessState.h"

namespace {

// Every index ever handed out is below next, which grows only when the free list is empty.
struct SlotIndices {
    std::mutex lock;
    std::vector<std::int32_t> free;  // lock; the most recent on top
    std::int32_t next = 0;           // lock
};

SlotIndices& Indices() { return qv_ProcessState_Static<SlotIndices>(); }

// The lump's field is a plain integer, so each access goes through an atomic_ref; acquire and
// release ordering pairs this exchange with the load in IndexOf.
std::int32_t ExchangeIndex(QV::Lump* lump, std::int32_t index) {
    return std::atomic_ref<std::int32_t>(lump->renderSlot).exchange(index, std::memory_order_acq_rel);
}

std::int32_t IndexOf(const QV::Lump* lump) {
    return std::atomic_ref<std::int32_t>(const_cast<QV::Lump*>(lump)->renderSlot).load(std::memory_order_acquire);
}

// Turns the four axis and translation vectors into three rows of four: a translation of (5, 6, 7)
// ends up as the last element of rows 0, 1 and 2.
qvM34Columns Rows(const qvM34& m) {
    qvM34Columns out{};
    for (int i = 0; i < 3; ++i) {
        out.m[i][0] = m.m[0][i];
        out.m[i][1] = m.m[1][i];
        out.m[i][2] = m.m[2][i];
        out.m[i][3] = m.m[3][i];
    }
    return out;
}

}  // namespace

// After 4 and then 9 are returned, the next two calls give 9 and then 4, which keeps the indices
// in use low and the table small.
std::int32_t qv_InstanceSlots_AllocateIndex() {
    SlotIndices& indices = Indices();
    std::lock_guard<std::mutex> hold(indices.lock);
    if (!indices.free.empty()) {
        const std::int32_t index = indices.free.back();
        indices.free.pop_back();
        return index;
    }
    return indices.next++;
}

void qv_InstanceSlots_ReleaseIndex(std::int32_t index) {
    if (index < 0) return;
    SlotIndices& indices = Indices();
    std::lock_guard<std::mutex> hold(indices.lock);
    indices.free.push_back(index);
}

void qvRenderInstance::ResetParameters() {
    cubeMapId = QV::Graphics::kQvDefaultCubeMapId;
    lightProbeList = QV::Graphics::kQvDefaultLightProbeList;
    moved = 0;
    uploadCounter = 1;
    lumpFlagCopy = 0;
    lumpValueCopy = 0;
}

// Sets previous equal to current, so a new lump shows no motion from the matrices of the slot's
// former owner.
void qvRenderInstance::SetFromLump(const QV::Lump& lump) {
    current = Rows(lump.worldMatrix);
    previous = current;
    moved = 0;
    uploadCounter = 1;
    lumpFlagCopy = static_cast<std::uint8_t>(lump.flags & QV::Lump::MIRRORED);
    lumpValueCopy = lump.category;
    uploadStamp = 0;
    std::fill(std::begin(spare), std::end(spare), 0.0f);
}

namespace QV::Graphics {

void InstanceSlots::Assign(Lump* lump) {
    // A lump that already has an index is left alone, so a repeated call takes no second one.
    if (!lump || IndexOf(lump) >= 0) return;
    const std::int32_t index = qv_InstanceSlots_AllocateIndex();
    std::lock_guard<std::mutex> hold(m_lock);
    ExchangeIndex(lump, index);
    // Before the first ProcessPending the table is empty, so every lump made until then waits.
    if (static_cast<std::size_t>(index) < m_table.size())
        m_table[static_cast<std::size_t>(index)].SetFromLump(*lump);
    else
        m_waiting.push_back(lump);
}

void InstanceSlots::Release(Lump* lump) {
    if (!lump) return;
    const std::int32_t index = IndexOf(lump);
    if (index < 0) return;
    qv_InstanceSlots_ReleaseIndex(index);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // The pending ids hold plain lump pointers, so they must go before the lump does.
        std::erase_if(m_pendingCubeIds, [lump](const auto& pending) { return pending.first == lump; });
        const auto waiting = std::find(m_waiting.begin(), m_waiting.end(), lump);
        if (waiting != m_waiting.end()) {
            m_waiting.erase(waiting);
        } else if (static_cast<std::size_t>(index) < m_table.size()) {
            // SetFromLump leaves the cube-map id and light list alone, so without this reset the
            // slot's next lump would inherit them.
            m_table[static_cast<std::size_t>(index)].ResetParameters();
        }
    }
    ExchangeIndex(lump, -1);
}

// Runs in a fixed order: the table is made, the waiting lumps get their slots, and only then are
// the deferred cube-map ids tried, so that a lump made since the last frame can take its id at
// once.
void InstanceSlots::ProcessPending() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_started) {
        m_table.resize(kQvInstanceSlotTableStart);
        m_started = true;
    }
    for (Lump* lump : m_waiting) {
        const std::int32_t index = IndexOf(lump);
        if (index < 0) continue;
        // Index 128000 in a table of 128000 grows it to 256000. The table is never empty here, so
        // the index is above 0 and twice its value always leaves room for it.
        if (static_cast<std::size_t>(index) >= m_table.size()) m_table.resize(2 * static_cast<std::size_t>(index));
        m_table[static_cast<std::size_t>(index)].SetFromLump(*lump);
    }
    m_waiting.clear();
    // Ids set while their lump had no slot: applied now, or kept for a later frame.
    std::erase_if(m_pendingCubeIds, [this](const auto& pending) { return SetCubeMapId(pending.first, pending.second); });
}

void InstanceSlots::DeferCubeMapId(Lump* lump, std::uint16_t id) {
    if (!lump) return;
    std::lock_guard<std::mutex> hold(m_lock);
    m_pendingCubeIds.emplace_back(lump, id);
}

// Null covers a null lump, one without an index, and one whose index the table does not reach yet.
qvRenderInstance* InstanceSlots::Find(const Lump* lump) {
    const std::int32_t index = lump ? IndexOf(lump) : -1;
    return index >= 0 && static_cast<std::size_t>(index) < m_table.size() ? &m_table[static_cast<std::size_t>(index)] : nullptr;
}

bool InstanceSlots::HasSlot(const Lump* lump) const { return const_cast<InstanceSlots*>(this)->Find(lump) != nullptr; }

const qvRenderInstance& InstanceSlots::Get(const Lump* lump) const {
    // A waiting lump therefore reads as identity matrices, cube-map id 2 and light list 1.
    static const qvRenderInstance kDefault{};
    const qvRenderInstance* slot = const_cast<InstanceSlots*>(this)->Find(lump);
    return slot ? *slot : kDefault;
}

void InstanceSlots::UpdateTransform(const Lump* lump, std::uint16_t frameStamp, const qvV3* facingCamera) {
    qvRenderInstance* slot = Find(lump);
    // Several views may ask for the same lump in one frame; a second shift would overwrite
    // previous with current and lose the motion.
    if (!slot || slot->transformStamp == frameStamp) return;
    // Captures of other views may be setting the lump's visibility bits on workers meanwhile.
    const std::uint32_t flags =
        std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(lump->flags)).load(std::memory_order_relaxed);
    const bool moving = (flags & Lump::MATRIX_CHANGED) != 0;
    const bool aligned = qv_ModelCameraAligned_Of(lump->GetObject()) != nullptr;
    if (!aligned) {
        // A lump that stops needs one more pass. If it moves from A to B in frame 10, previous is
        // A and current B; in frame 11 the flag is clear but moved is still 1, so both become B
        // and moved drops to 0; from frame 12 on this line returns.
        if (!moving && slot->moved == 0) return;
        slot->previous = slot->current;
        slot->current = Rows(lump->worldMatrix);
        slot->moved = moving ? 1 : 0;
        slot->transformStamp = frameStamp;
        return;
    }
    // Without a camera to face the lump draws as it stands (and goes back to that from a turn).
    qvM34 turned = lump->worldMatrix;
    if (facingCamera) qv_ModelCameraAligned_FaceCamera(lump->worldMatrix, *facingCamera, &turned);
    const qvM34Columns rows = Rows(turned);
    // The turn depends on the camera as well as the lump, so MATRIX_CHANGED cannot tell whether
    // the rows differ; comparing them does.
    const bool changed = std::memcmp(&rows, &slot->current, sizeof rows) != 0;
    slot->transformStamp = frameStamp;
    if (!changed && slot->moved == 0) return;
    slot->previous = slot->current;
    slot->current = rows;
    slot->moved = changed ? 1 : 0;
    // The block holds the old rows: written again, as for a lump that moved.
    if (changed) slot->uploadCounter = 1;
}

// Shifts the matrices on every call, with no stamp check. The stamp it leaves makes a later
// UpdateTransform in the same frame return early, so the matrix given here stands for that frame.
void InstanceSlots::SetTransform(const Lump* lump, const qvM34& matrix, std::uint16_t frameStamp) {
    qvRenderInstance* slot = Find(lump);
    if (!slot) return;
    slot->previous = slot->current;
    slot->current = Rows(matrix);
    slot->moved = 1;
    slot->transformStamp = frameStamp;
}

// The counter goes back to 1 because the id is part of what the lump's constants carry to the GPU.
bool InstanceSlots::SetCubeMapId(const Lump* lump, std::uint16_t id) {
    qvRenderInstance* slot = Find(lump);
    if (!slot) return false;
    slot->cubeMapId = id;
    slot->uploadCounter = 1;
    return true;
}

bool InstanceSlots::SetLightList(const Lump* lump, std::uint16_t index) {
    qvRenderInstance* slot = Find(lump);
    if (!slot) return false;
    slot->lightProbeList = index;
    slot->uploadCounter = 1;
    return true;
}

void InstanceSlots::MarkUploaded(const Lump* lump, std::uint16_t frameStamp) {
    qvRenderInstance* slot = Find(lump);
    if (!slot) return;
    slot->uploadStamp = frameStamp;
    // Cycles through three values: 1 gives 2, 2 gives 0 and 0 gives 1.
    slot->uploadCounter = static_cast<std::uint8_t>((slot->uploadCounter + 1) % 3);
}

std::size_t InstanceSlots::GetWaitingCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_waiting.size();
}

void InstanceSlots::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_table.clear();
    m_waiting.clear();
    m_pendingCubeIds.clear();
    // Lets the next ProcessPending make the table again at its starting size.
    m_started = false;
}

}  // namespace QV::Graphics
