/*
 * Draws shrubbery as instanced meshes in three stages. CollectDrawItems tests each layer's world
 * box, starts a visibility query for it as a job, and lists one item per LOD. Draw then waits for
 * that query, and SubmitLayerBatch turns the cells found into 128-byte records in a process-wide
 * buffer, which DrawLayerBatch uploads and draws. That buffer has two halves which Flip swaps, so
 * records of the previous half can be copied instead of computed again. The query slots' busy
 * bits, the grid lock and the buffer's in-use lock guard the state these stages share.
 */
#include "engine/graphics/effects/qv_VFXShrubberyDraw.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXDefinitions.h"
#include "engine/graphics/effects/qv_VFXParticleGeometry.h"
#include "engine/graphics/effects/qv_VFXShrubbery.h"
#include "engine/graphics/render/qv_MaterialDraw.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/time/qv_Time.h"

namespace {

// Largest squared draw distance by detail level (levels above 2 use the last).
constexpr float kDrawDistance2[3] = {0.0f, 8100.0f, 40000.0f};
// Scales a 15-bit random number to the range 0 to 1, with 32767 giving 1.
constexpr float kUnit = 1.0f / 32767.0f;
// The view wedge: 45 degrees either side of the facing, widened by one cell.
constexpr float kWedgeCos = 0.70710678f;
constexpr float kWedgeSin = 0.70710678f;
// Corners at least this far round from the facing (cosine) do not save a grid from the behind test.
constexpr float kBehindCos = 0.25f;
// Instances outside this cone about the facing are not listed.
constexpr float kConeCos = 0.5f;
// The distance limit's jitter: ((r x 1801) >> 15) - 900, from -900 to +900.
constexpr std::uint32_t kJitterScale = 1801;
// Subtracted after the shift: a draw of 0 gives -900, 16384 gives 900 - 900 = 0, and 32767 gives
// 1800 - 900 = +900.
constexpr std::int32_t kJitterOffset = 900;
// Returned by Write and CopyFromPrevious when nothing was stored. It is also kept in a grid's
// slots, where it makes the next submission compute the instance afresh.
constexpr std::uint32_t kNoRecord = 0xFFFFFFFFu;
constexpr std::uint32_t kQueryQueue = 0;

// Copying through memcpy puts no alignment demand on the destination.
void PutFloat(std::uint8_t* at, float value) { std::memcpy(at, &value, sizeof value); }
// Writes the low byte first whatever the byte order of the host.
void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// v turned about the unit axis u by the angle of (cosine c, sine s).
qvV3 TurnAbout(const qvV3& v, const qvV3& u, float c, float s) {
    // Rodrigues' formula: the part of v across the axis turns by means of the cross product, and
    // the term in (1 - c) restores the part along the axis. It holds only for a unit-length u.
    const qvV3 cross = qv_V3_CrossOf(u, v);
    const float along = qv_V3_Dot(u, v) * (1.0f - c);
    return {v.x * c + cross.x * s + u.x * along, v.y * c + cross.y * s + u.y * along,
            v.z * c + cross.z * s + u.z * along};
}

// A float cell coordinate converted toward zero after clamping into [-1, limit + 1] (a far or NaN camera
// must not reach the integer conversion).
std::int64_t ClampedCell(float v, std::uint32_t limit) {
    const float high = static_cast<float>(limit) + 1.0f;
    // The comparison is negated so that NaN, which fails every ordering test, also lands here.
    // With a limit of 64, 12.7 gives 12, -5 gives -1 and 80 gives 65.
    if (!(v > -1.0f)) return -1;
    if (!(v < high)) return static_cast<std::int64_t>(limit) + 1;
    return static_cast<std::int64_t>(v);
}

// The process-wide instance buffer and the lock that guards its creation and deletion.
struct InstanceBufferHolder {
    std::mutex lock;
    std::unique_ptr<QV::ShrubberyInstanceBuffer> buffer;
};
// A function-local static is built at the first call, and the language makes that safe when
// several threads call at once.
InstanceBufferHolder& Holder() {
    static InstanceBufferHolder holder;
    return holder;
}

// A query job: one reference on the shrubbery, dropped when the job ends. What it captures (the camera,
// the lump's world matrix, the detail level) waits in the layer's query slot, which the job alone reads
// while the layer's bit is set.
struct VizQueryJob {
    QV::VFXShrubbery* shrubbery;
    std::uint32_t layer;
    void operator()() const {
        QV::ShrubberyVizQuerySlots& slots = shrubbery->GetQuerySlots();
        // The slot's values can be passed by reference because no new query may overwrite them
        // until RunVizQuery clears the layer's bit at its very end.
        shrubbery->RunVizQuery(layer, slots.cameras[layer], slots.worlds[layer], slots.details[layer]);
        // Comes last because RunVizQuery still uses the shrubbery's slots and grids; the reference
        // taken in SubmitVizQuery keeps them alive until here.
        shrubbery->Release();
    }
};

}  // namespace

// ---- Distances and bands ----------------------------------------------------------------------------------

float qv_VFX_ShrubberyDrawDistance2(int detailLevel, std::uint32_t farClip) {
    // A distance of 0 means "draw nothing": IsLayerVisible and QueryVisible both reject it.
    if (detailLevel <= 0) return 0.0f;
    const float table = kDrawDistance2[std::min(detailLevel, 2)];
    const float clip = static_cast<float>(farClip) * static_cast<float>(farClip);
    // Both limits are squared, so the smaller one wins directly. Level 2 with a far clip of 150
    // gives min(40000, 22500) = 22500, and a far clip of 0 turns the layer off.
    return std::min(table, clip);
}

// Gives the range of squared distances in which one LOD is drawn. The near LODs each get one band
// of equal width in squared distance, and the last LOD takes everything from its start to the draw
// distance.
void qv_VFX_ShrubberyBand(float distance2, std::uint32_t lod, std::uint32_t lodModels, std::uint32_t partitions,
                          float* lo, float* hi) {
    QV_ASSERT_MSG(lo && hi, "qv_VFX_ShrubberyBand needs its number lo and number hi");
    if (lodModels < 2) {
        *lo = 0.0f;
        *hi = distance2;
        return;
    }
    // The max keeps the division from failing on 0 partitions. With a distance of 40000, 4
    // partitions and 3 models the band is 10000: LOD 0 covers 0 to 10000, LOD 1 covers 10000 to
    // 20000, and LOD 2 covers 20000 to 40000.
    const std::uint32_t band = static_cast<std::uint32_t>(distance2) / std::max(partitions, 1u);
    *lo = static_cast<float>(lod * band);
    *hi = lod + 1 < std::min(lodModels, 3u) ? *lo + static_cast<float>(band) : distance2;
}

// Fills all 128 bytes of a record: the matrix in bytes 0 to 47, tint and fade start in 48 to 63,
// four words in 64 to 79, and the same matrix again in 80 to 127. The offsets must match the
// instance format that DrawBatchPass selects.
void qv_VFX_WriteShrubberyRecord(QV::ShrubberyInstanceRecord* record, const qvM34& world,
                                 const QV::ShrubberyRecordValues& values) {
    QV_ASSERT_MSG(record, "qv_VFX_WriteShrubberyRecord needs its record");
    std::uint8_t* b = record->bytes;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            // The matrix is stored transposed, so the translation in m[3] becomes the fourth float
            // of each row. The y translation m[3][1], for example, lands at byte 16 + 12 = 28, and
            // again at 108.
            PutFloat(b + 16 * row + 4 * column, world.m[column][row]);
            PutFloat(b + 80 + 16 * row + 4 * column, world.m[column][row]);
        }
    }
    PutFloat(b + 48, values.tint.x);
    PutFloat(b + 52, values.tint.y);
    PutFloat(b + 56, values.tint.z);
    PutFloat(b + 60, values.fadeStart);
    PutU32(b + 64, values.lumpValue);
    PutU32(b + 68, 1);
    PutU32(b + 72, 0);
    PutU32(b + 76, values.fadeWord);
}

namespace QV {

// ---- Query slots --------------------------------------------------------------------------------------------

bool ShrubberyVizQuerySlots::TryBegin(std::uint32_t layer) {
    // One bit per layer in a 32-bit mask, so the layer index must stay below 32.
    const std::uint32_t bit = 1u << layer;
    std::uint32_t seen = busyMask.load(std::memory_order_acquire);
    while (!(seen & bit)) {
        // A failed exchange reloads `seen`, so the loop condition looks at the layer's bit again.
        // Changes to other layers' bits only cause a retry, and of several callers for one layer
        // just one gets true.
        if (busyMask.compare_exchange_weak(seen, seen | bit, std::memory_order_acq_rel)) return true;
    }
    return false;
}

void ShrubberyVizQuerySlots::Finish(std::uint32_t layer) {
    const std::uint32_t bit = 1u << layer;
    std::uint32_t seen = busyMask.load(std::memory_order_acquire);
    // The release half of the exchange publishes what the job wrote into its slot before the bit
    // is seen clear. The loop retries when another layer's bit changed in between.
    while (!busyMask.compare_exchange_weak(seen, seen & ~bit, std::memory_order_acq_rel)) {
    }
}

void ShrubberyVizQuerySlots::WaitResults(std::uint32_t layer) {
    // The waiting thread first tries to run the layer's job itself through its ticket and yields
    // only when that did nothing, so a job still queued does not have to wait for a free worker.
    while (IsBusy(layer)) {
        if (!ThreadTask::RunByTicket(tickets[layer])) std::this_thread::yield();
    }
}

// ---- Instance buffer ----------------------------------------------------------------------------------------

ShrubberyInstanceBuffer::ShrubberyInstanceBuffer() {
    // Both halves get their full size here, so adding records never moves them and the record
    // addresses kept in batches stay meaningful.
    for (int half = 0; half < 2; ++half) {
        m_records[half].resize(kQvShrubberyRecordsPerHalf);
        m_seeds[half].assign(kQvShrubberyRecordsPerHalf, 0u);
    }
}

// Creates the buffer at the first call and returns it with its in-use lock held. The caller must
// call Release once done, or the next Acquire and Flip will block.
ShrubberyInstanceBuffer& ShrubberyInstanceBuffer::Acquire() {
    InstanceBufferHolder& holder = Holder();
    ShrubberyInstanceBuffer* buffer = nullptr;
    {
        std::lock_guard<std::mutex> hold(holder.lock);
        if (!holder.buffer) holder.buffer.reset(new ShrubberyInstanceBuffer());
        buffer = holder.buffer.get();
    }
    buffer->m_inUse.lock();
    return *buffer;
}

const Graphics::PooledVertexBuffer* ShrubberyInstanceBuffer::UploadRun(Graphics::CommandProcessor& processor,
                                                                       std::uint32_t first, std::uint32_t count) {
    // Testing `first` before subtracting keeps the unsigned difference from wrapping. With 100
    // records, first 90 and count 10 pass, while count 11 is refused.
    if (count == 0 || first > m_count || count > m_count - first) return nullptr;
    Graphics::OwnedVertexRange& gpu = m_gpu[m_half];
    // Each half has its own GPU range, created when it is first needed. If the device is not ready
    // the run is simply not drawn, and the next call tries again.
    if (gpu.IsEmpty()) {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        if (!use || !use->IsDeviceReady()) return nullptr;
        gpu.Reset(use->GetRenderDevice()->CreateVertexBuffer(kQvShrubberyRecordBytes, kQvShrubberyRecordsPerHalf, 0,
                                                             "ShrubberyInstances"));
        if (gpu.IsEmpty()) return nullptr;
    }
    // Sends only this run's bytes. The handle's own offset is added because the range may start
    // anywhere within its pooled buffer.
    processor.UpdateBufferRange(gpu.handle.buffer, gpu.handle.offset + first * kQvShrubberyRecordBytes,
                                m_records[m_half][first].bytes, count * kQvShrubberyRecordBytes);
    return &gpu.handle;
}

void ShrubberyInstanceBuffer::Flip() {
    InstanceBufferHolder& holder = Holder();
    std::lock_guard<std::mutex> hold(holder.lock);
    if (!holder.buffer) return;
    // Waits for a submission in progress, so the current half cannot change while someone is
    // writing or uploading records.
    std::lock_guard<std::mutex> use(holder.buffer->m_inUse);
    // The half just filled becomes the previous one, and its records and seeds stay intact for
    // CopyFromPrevious and PreviousSeed. Only the count is reset, so the new current half is
    // overwritten from the start.
    holder.buffer->m_half ^= 1u;
    holder.buffer->m_count = 0;
}

void ShrubberyInstanceBuffer::Destroy() {
    InstanceBufferHolder& holder = Holder();
    // Declared outside the locked block, so the buffer is deleted on return, after the holder's
    // lock has been released. Once it is moved out, the next Acquire creates a new buffer.
    std::unique_ptr<ShrubberyInstanceBuffer> gone;
    {
        std::lock_guard<std::mutex> hold(holder.lock);
        gone = std::move(holder.buffer);
    }
    if (gone) {
        // A submission still holding it finishes first.
        gone->m_inUse.lock();
        gone->m_inUse.unlock();
    }
}

bool ShrubberyInstanceBuffer::Exists() {
    InstanceBufferHolder& holder = Holder();
    std::lock_guard<std::mutex> hold(holder.lock);
    return holder.buffer != nullptr;
}

std::uint32_t ShrubberyInstanceBuffer::Write(const qvM34& world, const ShrubberyRecordValues& values,
                                             std::uint32_t seed) {
    // A full half drops the instance rather than growing, which would move the records that
    // batches point at.
    if (m_count >= kQvShrubberyRecordsPerHalf) return kNoRecord;
    const std::uint32_t at = m_count++;
    qv_VFX_WriteShrubberyRecord(&m_records[m_half][at], world, values);
    // The seed is stored beside the record so that the next submission can check whether a
    // remembered slot still belongs to the same instance.
    m_seeds[m_half][at] = seed;
    return at;
}

// Copies a run of n records, a whole cluster or a single instance, from the previous half to the
// end of the current one. It returns the index of the first, or kNoRecord with nothing copied when
// the run is empty, out of range or does not fit.
std::uint32_t ShrubberyInstanceBuffer::CopyFromPrevious(std::uint32_t prev, std::uint32_t n, std::uint32_t seed) {
    const std::uint8_t previous = m_half ^ 1u;
    // Subtracting from the capacity, after `prev` is known to be below it, avoids an overflow in
    // prev + n.
    if (n == 0 || prev >= kQvShrubberyRecordsPerHalf || n > kQvShrubberyRecordsPerHalf - prev) return kNoRecord;
    const bool fits = n == 1 ? m_count < kQvShrubberyRecordsPerHalf : m_count + n < kQvShrubberyRecordsPerHalf;
    if (!fits) return kNoRecord;
    const std::uint32_t at = m_count;
    std::memcpy(&m_records[m_half][at], &m_records[previous][prev], sizeof(ShrubberyInstanceRecord) * n);
    m_seeds[m_half][at] = seed;
    // Only the head of a cluster carries the seed, just as SubmitLayerBatch writes it; the
    // followers get 0.
    for (std::uint32_t i = 1; i < n; ++i) m_seeds[m_half][at + i] = 0;
    m_count += n;
    return at;
}

std::uint32_t ShrubberyInstanceBuffer::PreviousSeed(std::uint32_t k) const {
    // The index comes from a grid's slot, so it is checked against the capacity before use.
    return k < kQvShrubberyRecordsPerHalf ? m_seeds[m_half ^ 1u][k] : 0u;
}

// ---- Cell grid queries --------------------------------------------------------------------------------------

qvBox VegCellGrid::WorldBounds(float cs, const qvBox& target, const qvM34& world) const {
    // Rows run along x and columns along z, both counted in cells from the grid's origin. The
    // height range comes from the target's box instead of from the single instances.
    const qvV3 low{lowRow * cs + originX, target.min.y, lowColumn * cs + originZ};
    const qvV3 high{highRow * cs + originX, target.max.y, highColumn * cs + originZ};
    const qvV3 centre{(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, (low.z + high.z) * 0.5f};
    const float extent[3] = {(high.x - low.x) * 0.5f, (high.y - low.y) * 0.5f, (high.z - low.z) * 0.5f};
    qvV3 c;
    qv_V3_MulM34To(&c, centre, world);
    qvBox out{c, c};
    float* mins = &out.min.x;
    float* maxs = &out.max.x;
    for (int axis = 0; axis < 3; ++axis) {
        for (int row = 0; row < 3; ++row) {
            // Moves the box's centre into the world and grows it by the absolute value of each
            // rotated extent, which gives the same box as transforming all eight corners. The sign
            // test stands in for the absolute value: an entry of -0.5 with an extent of 2 gives v
            // = -1, and both sides still move outwards by 1.
            const float v = world.m[row][axis] * extent[row];
            if (v > 0.0f) {
                maxs[axis] += v;
                mins[axis] -= v;
            } else {
                maxs[axis] -= v;
                mins[axis] += v;
            }
        }
    }
    return out;
}

bool VegCellGrid::IsBehindCamera(float cx, float cz, float fx, float fz) const {
    // A camera standing over the grid has shrubs around it on all sides, so the corner test is
    // skipped. All values here are in cells, not in world units.
    if (lowRow < cx && cx < highRow && lowColumn < cz && cz < highColumn) return false;
    const float rowsAt[2] = {lowRow, highRow};
    const float columnsAt[2] = {lowColumn, highColumn};
    for (float row : rowsAt) {
        for (float column : columnsAt) {
            const float dx = row - cx;
            const float dz = column - cz;
            const float k = qv_FastInvSqrt(dx * dx + dz * dz);
            // A cosine of 0.25 is about 75 degrees, so one corner within that angle of the facing
            // is enough to keep the grid.
            if ((dx * k) * fx + (dz * k) * fz >= kBehindCos) return false;
        }
    }
    return true;
}

bool VegCellGrid::QueryVisible(float distance2, const qvM34& camera, const qvM34& world, float cs,
                               std::vector<VegVizResult>& out) const {
    out.clear();
    // The negated comparisons also turn away NaN. `out` is already cleared at this point, so an
    // early return leaves no results of an older query behind.
    if (!(distance2 > 0.0f) || instanceCount == 0 || !(cs > 0.0f)) return false;
    // The camera is brought into the grid's space once, which is cheaper than moving each instance
    // into the world. Rows 3, 2 and 1 of its matrix serve as position, facing and up.
    qvM34 inverse;
    qv_M34_Invert(&inverse, world);
    qvV3 p;
    qv_V3_MulM34To(&p, qvV3{camera.m[3][0], camera.m[3][1], camera.m[3][2]}, inverse);
    qvV3 f{}, u{};
    qv_V3_MulM34RotationTo(&f, qvV3{camera.m[2][0], camera.m[2][1], camera.m[2][2]}, inverse);
    qv_V3_MulM34RotationTo(&u, qvV3{camera.m[1][0], camera.m[1][1], camera.m[1][2]}, inverse);
    // A scaled world matrix changes the length of the facing and the up vector, while the cosine
    // tests and TurnAbout need unit vectors.
    const float fk = qv_FastInvSqrt(qv_V3_Dot(f, f));
    f = {f.x * fk, f.y * fk, f.z * fk};
    const float uk = qv_FastInvSqrt(qv_V3_Dot(u, u));
    u = {u.x * uk, u.y * uk, u.z * uk};

    const float cx = (p.x - originX) / cs;
    const float cz = (p.z - originZ) / cs;
    if (!std::isfinite(cx) || !std::isfinite(cz)) return false;
    if (IsBehindCamera(cx, cz, f.x, f.z)) return false;
    // Only a first guess at a quarter of the instances being visible; the vector grows if there
    // are more.
    out.reserve(instanceCount / 4);

    const float r = std::sqrt(distance2) / cs;
    const qvV3 left = TurnAbout(f, u, kWedgeCos, kWedgeSin);
    const qvV3 right = TurnAbout(f, u, kWedgeCos, -kWedgeSin);
    const auto cell = [](float v) { return std::floor(v + 0.5f); };
    // The cells to scan are the box around four points: the two far corners of the wedge, the
    // point straight ahead, and the camera. For a camera at (5, 5) in a 64 by 64 grid, facing +x
    // with r = 10, x spans 5 to 15 and z spans -2 to 12, so rows 4 to 15 and columns 0 to 12 are
    // scanned.
    const float xs[4] = {cell(cx + r * left.x), cell(cx + r * right.x), cell(cx + r * f.x), cx};
    const float zs[4] = {cell(cz + r * left.z), cell(cz + r * right.z), cell(cz + r * f.z), cz};
    const std::int64_t rowLow = std::max<std::int64_t>(ClampedCell(*std::min_element(xs, xs + 4), rows) - 1, 0);
    const std::int64_t rowHigh = std::min<std::int64_t>(ClampedCell(*std::max_element(xs, xs + 4), rows) + 1, rows);
    const std::int64_t columnLow = std::max<std::int64_t>(ClampedCell(*std::min_element(zs, zs + 4), columns) - 1, 0);
    const std::int64_t columnHigh =
        std::min<std::int64_t>(ClampedCell(*std::max_element(zs, zs + 4), columns) + 1, columns);

    for (std::int64_t row = rowLow; row < rowHigh; ++row) {
        for (std::int64_t column = columnLow; column < columnHigh; ++column) {
            // SubmitLayerBatch splits this index again by dividing by `columns`, so both places
            // must keep the same layout.
            const auto at = static_cast<std::uint32_t>(row * columns + column);
            const std::uint16_t k = cells[at];
            if (k == kQvVegEmptyCell) continue;
            // Works on a copy, so the grid's seed stays unchanged. The first two draws give x and
            // z within the cell; SubmitLayerBatch takes them from the same seed in the same order,
            // so a change here must be made there too.
            std::uint32_t s = seeds[k];
            const float x = originX + static_cast<float>(row) * cs + cs * (static_cast<float>(qv_Random_Step(&s)) * kUnit);
            const float z = originZ + static_cast<float>(column) * cs + cs * (static_cast<float>(qv_Random_Step(&s)) * kUnit);
            const qvV3 d{x - p.x, heights[k] - p.y, z - p.z};
            const float d2 = qv_V3_Dot(d, d);
            // The draw depends on the seed alone, so an instance keeps its own limit from frame to
            // frame and the edge of the drawn area is ragged but steady. The cast to signed comes
            // before the subtraction so that low draws become negative instead of wrapping.
            const auto jitter = static_cast<std::int32_t>((qv_Random_Step(&s) * kJitterScale) >> 15) - kJitterOffset;
            // The jitter is added to the squared distance: at a limit of 8100, instances are cut
            // somewhere between 7200 and 9000. Negating the test also drops a NaN distance.
            if (!(d2 <= distance2 + static_cast<float>(jitter))) continue;
            const float dk = qv_FastInvSqrt(d2);
            // A cosine of 0.5 is 60 degrees either side of the facing, now measured in three
            // dimensions. The scanned box is only a coarse choice, and this test settles each
            // instance.
            if (!((d.x * f.x + d.y * f.y + d.z * f.z) * dk >= kConeCos)) continue;
            out.push_back({at, d2});
        }
    }
    return !out.empty();
}

void VegCellGrid::ClearBatches() {
    for (std::uint32_t lod = 0; lod < 3; ++lod) {
        // A count of 0 is enough to make DrawLayerBatch return early, so the stale record address
        // can stay.
        batches[lod].recordCount = 0;
        lodWords[0][lod] = 0;
    }
}

// ---- Instance transforms ------------------------------------------------------------------------------------

std::atomic<std::uint64_t>& VegLayer::TransformCount() {
    // One counter shared by all layers. Callers add with relaxed order because no other data
    // depends on its value.
    static std::atomic<std::uint64_t> count{0};
    return count;
}

// Scales `m` in place, picks the tint and, if asked, turns the matrix. The draws come in a fixed
// order of scale, tint and three angles, so the same generator state gives the same plant again.
void VegLayer::MakeInstanceTransform(Random& generator, qvM34& m, const qvV3& tintBase, const qvV3& tintVariation,
                                     bool rotate, qvV3* tint) const {
    QV_ASSERT_MSG(tint, "MakeInstanceTransform needs its tint");
    TransformCount().fetch_add(1, std::memory_order_relaxed);
    // Blends between the two ends of the range: with 0.8 to 1.2, a draw of 0 gives 0.8 and a draw
    // of 32767 gives 1.2.
    const float scale = scale_range.x + static_cast<float>(generator.Next()) * kUnit * (scale_range.y - scale_range.x);
    // Rows 0 to 2 hold the rotation and scale; row 3, the position, is left alone.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) m.m[row][column] *= scale;
    // One factor from -1 to 1 serves all three channels, so the tint moves along a line through
    // the base colour instead of changing each channel separately.
    const float c = 2.0f * static_cast<float>(generator.Next()) * kUnit - 1.0f;
    *tint = {tintBase.x + tintVariation.x * c, tintBase.y + tintVariation.y * c, tintBase.z + tintVariation.z * c};
    // Leaving here takes no angle draws, so turning rotation on or off also changes the later
    // draws of a cluster that uses the same generator.
    if (!rotate) return;
    const auto angle = [&](float h) { return -h + 2.0f * h * static_cast<float>(generator.Next()) * kUnit; };
    // Separate statements fix the order of the three draws; as arguments of one call they could be
    // evaluated in any order.
    const float ax = angle(rot_range.x);
    const float ay = angle(rot_range.y);
    const float az = angle(rot_range.z);
    qv_VFX_ComposeRotation(&m, qv_VFX_RotationX(ax));
    qv_VFX_ComposeRotation(&m, qv_VFX_RotationY(ay));
    qv_VFX_ComposeRotation(&m, qv_VFX_RotationZ(az));
}

// ---- The shrubbery's drawing --------------------------------------------------------------------------------

bool VFXShrubbery::IsLayerVisible(const VegLayer& layer, const qvBox& worldBox, const Graphics::DrawList& pass,
                                  int detailLevel) const {
    if (qv_VFX_ShrubberyDrawDistance2(detailLevel, layer.far_clip) <= 0.0f) return false;
    // A pass without a visibility test (a capture of lumps chosen beforehand) sees every layer.
    if (!pass.culler) return true;
    float size = 0.0f;
    const int verdict = pass.culler->TestBox(worldBox, pass.viewBlock, &size);
    // Besides passing the culler's test, the layer must cover a minimum size on the screen, or
    // none of its items are listed.
    return verdict != 0 && size >= kQvShrubberyMinProjectedSize;
}

// Call this only after TryBegin has returned true for the layer, since that bit is what reserves
// the slot written here.
void VFXShrubbery::SubmitVizQuery(std::uint32_t layerIndex, const qvM34& camera, const qvM34& world, int detailLevel) {
    m_queries->cameras[layerIndex] = camera;
    m_queries->worlds[layerIndex] = world;
    m_queries->details[layerIndex] = detailLevel;
    // Taken before the job is submitted, because the job may run to its end, Release included,
    // inside the submit call.
    AddRef();
    m_queries->tickets[layerIndex] = qv_Jobs_SubmitShared(VizQueryJob{this, layerIndex}, "ShrubberyVizQuery", kQueryQueue);
}

void VFXShrubbery::RunVizQuery(std::uint32_t layerIndex, const qvM34& camera, const qvM34& world, int detailLevel) {
    std::vector<VegVizResult>& out = m_queries->results[layerIndex];
    {
        qvLockGuard hold(m_gridLock);
        // The grid is looked up when the job runs, not when it was submitted, because the grids
        // may have changed in between.
        VegCellGrid* grid = layerIndex < m_grids.size() ? m_grids[layerIndex].get() : nullptr;
        const VegLayer* layer = m_definition && layerIndex < m_definition->count() ? &(*m_definition)[layerIndex] : nullptr;
        // Kept so that SubmitLayerBatch can tell results found in another grid from those of the
        // grid it is about to read.
        m_queries->resultGrids[layerIndex] = grid;
        if (!grid || !layer) {
            out.clear();
        } else {
            const float cs = layer->cell_size > 0.0f ? layer->cell_size : 1.0f;
            const float distance2 = qv_VFX_ShrubberyDrawDistance2(detailLevel, layer->far_clip);
            if (!grid->QueryVisible(distance2, camera, world, cs, out)) grid->ClearBatches();
        }
    }
    // Must be reached on every path, or WaitResults would loop forever. It comes after the results
    // are written and the grid lock has been released.
    m_queries->Finish(layerIndex);
}

namespace {

// A pass rendered from a light draws shrubbery only from a directional light.
bool SeenFromDirectionalLight(Lump* cameraLump) {
    LumpObject* object = cameraLump ? cameraLump->GetObject() : nullptr;
    const Light* light = object ? object->AsLight() : nullptr;
    // A pass without a camera lump, or one whose lump is not a light, counts as not directional.
    return light && light->GetKind() == kLightDirectional;
}

}  // namespace

int VFXShrubbery::CollectDrawItems(Lump* lump, std::uint32_t, Graphics::DrawList* list) {
    const int detail = qv_VFX_GetShrubberyDetail();
    if (!list || !lump || !IsReady() || detail <= 0 || !m_definition || !m_definition->GetEnabled()) return 0;
    const bool lightPass = list->passKind == 1;
    if (lightPass) {
        // Shrubbery appears in light passes only from detail level 2 upwards.
        if (detail <= 1 || !SeenFromDirectionalLight(list->cameraLump)) return 0;
    } else if (list->passKind != 0) {
        return 0;
    }
    const std::uint32_t layers = std::min(m_definition->count(), kQvShrubberyLayers);
    // Light passes start no query of their own, so their draws use the cells found by the layer's
    // latest camera query.
    const bool camera = !lightPass && list->view && list->view->hasCameraMatrix;
    // The layers with instances, up to the first missing grid, with their world boxes; the lock is not
    // held while a query is submitted (without workers the job runs at once and takes it).
    std::uint32_t drawn[kQvShrubberyLayers];
    qvBox boxes[kQvShrubberyLayers];
    std::uint32_t count = 0;
    {
        qvLockGuard hold(m_gridLock);
        for (std::uint32_t i = 0; i < layers && i < m_grids.size(); ++i) {
            if (!m_grids[i]) break;
            if (m_grids[i]->IsEmpty()) continue;
            const VegLayer& layer = (*m_definition)[i];
            const float cs = layer.cell_size > 0.0f ? layer.cell_size : 1.0f;
            boxes[count] = m_grids[i]->WorldBounds(cs, m_targetBox, lump->worldMatrix);
            // Empty layers are skipped, so `drawn` maps each packed position back to its layer
            // index.
            drawn[count++] = i;
        }
    }
    for (std::uint32_t n = 0; n < count; ++n) {
        const std::uint32_t i = drawn[n];
        const VegLayer& layer = (*m_definition)[i];
        if (lightPass && !layer.GetCastShadows()) continue;
        // Light passes list LOD 0 only.
        const std::uint32_t lods = lightPass ? 1u : std::min(layer.loadedModelCount, 3u);
        if (!IsLayerVisible(layer, boxes[n], *list, detail)) continue;
        // If the layer's last query is still running, no new one is started and the draw uses the
        // result of the running one.
        if (camera && m_queries->TryBegin(i)) SubmitVizQuery(i, list->view->cameraMatrix, lump->worldMatrix, detail);
        for (std::uint32_t j = 0; j < lods; ++j) {
            // Detail level 1 uses model 2 for every LOD. DrawLayerBatch makes the same choice, and
            // the two must agree or the listed material may not belong to the drawn model.
            const Model* model = layer.models[detail == 1 ? 2 : j];
            if (!model || !model->geometry || model->geometry->parts.empty()) continue;
            Graphics::DrawItem entry;
            entry.lump = lump;
            entry.material = model->geometry->parts.front().material;
            // Packs layer and LOD into one value that Draw takes apart: layer 3 with LOD 1 is 769,
            // and 769 >> 8 = 3 while 769 & 0xFF = 1.
            entry.value = static_cast<std::uint16_t>(i * 256 + j);
            if (entry.material) qv_Model_AssignRenderBucket(list, entry);
        }
    }
    return 0;
}

void VFXShrubbery::Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters*) {
    if (!item || !item->lump) return;
    // The records must be written before the draw looks up the batch. Without a context the batch
    // is still built, only not drawn.
    SubmitLayerBatch(item->value >> 8, item->value & 0xFFu, item->lump->worldMatrix);
    if (context) DrawLayerBatch(*context, item->material, item->value >> 8, item->value & 0xFFu);
}

namespace {

// The instance format the renderer's instanced draws read (its 128-byte record stream), in the top byte
// of the pipeline-state word; the low 24 bits are the mesh's vertex format.
constexpr std::uint32_t kInstanceFormatWord = 1u << 24;
constexpr std::uint32_t kVertexFormatBits = 0x00FFFFFFu;

// What DrawBatchPass needs, handed through the renderer's untyped user pointer. It owns nothing
// and lives on DrawLayerBatch's stack for the length of the draw call.
struct BatchDraw {
    const ModelGeometry* geometry;
    const ModelPart* part;
    const Graphics::PooledVertexBuffer* instances;
    std::uint32_t first;
    std::uint32_t count;
};

// One pass of a batch: the mesh as stream 0 (at its own offset), the records as stream 1, the part's strip
// and list indices, every record one instance.
std::uint8_t DrawBatchPass(Graphics::CommandProcessor& processor, void* user) {
    const auto& d = *static_cast<const BatchDraw*>(user);
    const Graphics::PooledVertexBuffer* streams[2] = {&d.geometry->vertexBuffer.handle, d.instances};
    processor.SetInputLayout(kInstanceFormatWord | (d.geometry->vertexFormat & kVertexFormatBits));
    processor.SetVertexBuffers(2, streams);
    const Graphics::GpuBufferSlice& strip = d.part->renderItem.first.slice;
    const Graphics::GpuBufferSlice& list = d.part->renderItem.second.slice;
    if (!strip.IsEmpty()) {
        // An element size other than 2 bytes selects 32-bit indices.
        processor.SetIndexBuffer(strip, strip.elementSize != 2);
        processor.SetPrimitiveTopology(Graphics::kQvTopologyTriangleStrip);
        // Stream 1 is bound at the start of the half, so the run is reached through the
        // first-instance argument.
        processor.DrawIndexedInstanced(strip.count, d.count, 0, static_cast<std::int32_t>(d.part->strip.baseVertex), d.first);
    }
    if (!list.IsEmpty()) {
        processor.SetIndexBuffer(list, list.elementSize != 2);
        processor.SetPrimitiveTopology(Graphics::kQvTopologyTriangleList);
        processor.DrawIndexedInstanced(list.count, d.count, 0, static_cast<std::int32_t>(d.part->list.baseVertex), d.first);
    }
    return 1;
}

}  // namespace

// Draws the parts of the LOD's model that use the given material and returns how many were drawn.
// It returns 0 if the model, the batch or the upload is missing.
std::uint32_t VFXShrubbery::DrawLayerBatch(const Graphics::RenderContext& context, Material* material,
                                           std::uint32_t layerIndex, std::uint32_t lod) {
    if (!context.processor || !material || !m_definition || lod >= 3) return 0;
    if (layerIndex >= std::min(m_definition->count(), kQvShrubberyLayers)) return 0;
    const VegLayer& layer = (*m_definition)[layerIndex];
    const Model* model = layer.models[qv_VFX_GetShrubberyDetail() == 1 ? 2 : lod];
    const ModelGeometry* geometry = model ? model->geometry : nullptr;
    if (!geometry || geometry->vertexBuffer.IsEmpty()) return 0;
    // Taken as a copy, so the grid lock is free again before the buffer is acquired.
    const VegDrawBatch batch = GetBatch(layerIndex, lod);
    if (batch.recordCount == 0 || !batch.firstRecord) return 0;

    const Graphics::PooledVertexBuffer* instances = nullptr;
    std::uint32_t first = 0;
    {
        // Under the buffer's hold: the run is found in the current half (a batch of an earlier frame,
        // left behind by a flip, lies outside it and draws nothing).
        ShrubberyInstanceBuffer& buffer = ShrubberyInstanceBuffer::Acquire();
        const auto* records = static_cast<const ShrubberyInstanceRecord*>(batch.firstRecord);
        const ShrubberyInstanceRecord* current = buffer.CurrentRecords();
        if (records >= current && records < current + kQvShrubberyRecordsPerHalf) {
            first = static_cast<std::uint32_t>(records - current);
            // Uploading before Release keeps Flip from switching halves between finding the run
            // and sending it.
            instances = buffer.UploadRun(*context.processor, first, batch.recordCount);
        }
        buffer.Release();
    }
    if (!instances) return 0;
    std::uint32_t drawn = 0;
    for (const ModelPart& part : geometry->parts) {
        if (part.material != material) continue;
        BatchDraw draw{geometry, &part, instances, first, batch.recordCount};
        if (qv_Renderer_DrawWithMaterial(context, *material, DrawBatchPass, &draw,
                                         kInstanceFormatWord | (geometry->vertexFormat & kVertexFormatBits)))
            ++drawn;
    }
    return drawn;
}

VegDrawBatch VFXShrubbery::GetBatch(std::uint32_t layerIndex, std::uint32_t lod) const {
    qvLockGuard hold(m_gridLock);
    const VegCellGrid* grid = layerIndex < m_grids.size() ? m_grids[layerIndex].get() : nullptr;
    // An unknown layer or LOD gives an empty batch, which the caller treats as nothing to draw.
    return grid && lod < 3 ? grid->batches[lod] : VegDrawBatch{};
}

// Builds the batch of one LOD from the layer's query results, copying records from the previous
// half where it can and computing the others.
void VFXShrubbery::SubmitLayerBatch(std::uint32_t layerIndex, std::uint32_t lod, const qvM34& world) {
    if (!m_definition || lod >= 3) return;
    if (layerIndex >= std::min(m_definition->count(), kQvShrubberyLayers)) return;
    // Must come before the grid lock is taken: the query job needs that lock to finish, so waiting
    // while holding it would never end.
    m_queries->WaitResults(layerIndex);
    const VegLayer& layer = (*m_definition)[layerIndex];
    const std::vector<VegVizResult>& found = m_queries->results[layerIndex];

    qvLockGuard hold(m_gridLock);
    VegCellGrid* grid = layerIndex < m_grids.size() ? m_grids[layerIndex].get() : nullptr;
    if (!grid) return;
    // Results from another grid hold cell indices that mean nothing here, so they are dropped and
    // the batches of all LODs are emptied.
    if (found.empty() || m_queries->resultGrids[layerIndex] != grid) {
        grid->ClearBatches();
        return;
    }
    const int detail = qv_VFX_GetShrubberyDetail();
    const float distance2 = qv_VFX_ShrubberyDrawDistance2(detail, layer.far_clip);
    const std::uint32_t lodModels = std::min(layer.loadedModelCount, 3u);
    if (lodModels >= 2 && m_definition->GetPartitions() == 0 && !m_partitionsReported) {
        // Limits the message to once per shrubbery object instead of once per draw.
        m_partitionsReported = true;
        qv_Log("VFXShrubbery: '%s' has 0 partitions for several LOD models; its LODs share one band",
               m_definition->GetName().c_str());
    }
    float lo = 0.0f, hi = 0.0f;
    qv_VFX_ShrubberyBand(distance2, lod, lodModels, m_definition->GetPartitions(), &lo, &hi);

    ShrubberyRecordValues values;
    // left out(graphics/render): the view's value for the target lump (the first word of the view's
    // per-lump record): nothing describes what writes those records, so the views keep none; 0.
    values.lumpValue = 0;
    // Stored in tenths and cut to a whole number: a fade_in of 1.5 becomes 15.
    values.fadeWord = static_cast<std::uint32_t>(layer.fade_in * 10.0f);
    // Only LOD 2 gets a start time. A record copied from the previous half keeps the time it was
    // first written with, so its fade does not begin again each frame.
    values.fadeStart = lod == 2 ? qv_Time_GetFrameTime() + layer.fade_in : 0.0f;
    const bool cluster = layer.cluster_radius > 0.0f && layer.cluster_max > 1;
    const bool rotate = layer.rot_range.x + layer.rot_range.y + layer.rot_range.z > 0.0f;
    const bool align = layer.suface_align == 1;
    const auto tintOf = [](const vfxColour& c) {
        return qvV3{static_cast<float>(c[0]) / 255.0f, static_cast<float>(c[1]) / 255.0f, static_cast<float>(c[2]) / 255.0f};
    };
    const qvV3 tintBase = tintOf(layer.colour_range[0]);
    const qvV3 tintVariation = tintOf(layer.colour_range[1]);
    const float cs = layer.cell_size > 0.0f ? layer.cell_size : 1.0f;
    // The cluster size depends on the seed alone and uses a generator of its own, so the copy path
    // finds the same run length as the path that wrote the records.
    const auto members = [&](std::uint32_t seed) {
        Random pick(seed);
        return static_cast<std::uint32_t>(pick.GetInt(1, static_cast<std::int32_t>(layer.cluster_max)));
    };

    // Held through the whole loop, so no other submission can put records in between and the batch
    // stays one unbroken run.
    ShrubberyInstanceBuffer& buffer = ShrubberyInstanceBuffer::Acquire();
    const std::uint32_t start = buffer.GetCount();
    for (const VegVizResult& result : found) {
        // The jitter in QueryVisible lets instances through up to 900 beyond the draw distance.
        // LOD 2 takes those in addition to its own band.
        if (!((lo <= result.distanceSquared && result.distanceSquared <= hi) || (lod == 2 && result.distanceSquared > hi)))
            continue;
        const std::uint16_t k = grid->cells[result.cell];
        if (k == kQvVegEmptyCell) continue;
        const std::uint32_t s = grid->seeds[k];
        std::uint32_t& slot = grid->slots[k];
        // Drawn last frame with the same seed: its records are copied, not computed again.
        if (slot != kNoRecord && slot < kQvShrubberyRecordsPerHalf && buffer.PreviousSeed(slot) == s) {
            // If the copy does not fit, the slot becomes kNoRecord and the instance is computed
            // again at the next submission.
            slot = buffer.CopyFromPrevious(slot, cluster ? members(s) : 1u, s);
            continue;
        }
        qvM34 m;
        qv_M34_SetIdentity(&m);
        qvV3 n{0.0f, 1.0f, 0.0f};
        if (align) {
            n = qv_DecodeNormalHalf2(grid->normals[k]);
            // Builds axes around the ground normal, with n as the up row and x at right angles to
            // it. For an upright normal (0, 1, 0), x is (1, 0, 0) and z is (0, 0, 1), which is the
            // identity again.
            const qvV3 x{n.y, -n.x, 0.0f};
            const qvV3 z = qv_V3_CrossOf(x, n);
            m.m[0][0] = x.x, m.m[0][1] = x.y, m.m[0][2] = x.z;
            m.m[1][0] = n.x, m.m[1][1] = n.y, m.m[1][2] = n.z;
            m.m[2][0] = z.x, m.m[2][1] = z.y, m.m[2][2] = z.z;
        }
        // Undoes row * columns + column: with 64 columns, cell 200 is row 3, column 8.
        const std::uint32_t row = result.cell / grid->columns;
        const std::uint32_t column = result.cell % grid->columns;
        // Starts from the cell's seed, so x and z repeat the place that QueryVisible tested;
        // scale, tint and angles follow from the same generator.
        Random g(s);
        const float x = grid->originX + static_cast<float>(row) * cs + cs * (static_cast<float>(g.Next()) * kUnit);
        const float z = grid->originZ + static_cast<float>(column) * cs + cs * (static_cast<float>(g.Next()) * kUnit);
        const float y = grid->heights[k];
        m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
        layer.MakeInstanceTransform(g, m, tintBase, tintVariation, rotate, &values.tint);
        qvM34 placed = m;
        qv_M34_PostMul(&placed, world);
        // The slot remembers the head's record, through which the next frame finds the whole
        // cluster. When the half is full it holds kNoRecord and the members are skipped as well.
        slot = buffer.Write(placed, values, s);
        if (!cluster || slot == kNoRecord) continue;
        const std::uint32_t count = members(s);
        // The plane through the head at right angles to its normal stands in for the ground, so
        // members on a slope follow it without a height lookup.
        qvPlane tangent;
        tangent.n = n;
        tangent.d = qv_V3_Dot(n, qvV3{x, y, z});
        const float radius = layer.cluster_radius;
        qvV3 at{x, y, z};
        for (std::uint32_t member = 1; member < count; ++member) {
            // Places the member in a square of side twice the radius around the head: a draw of 0
            // gives x - radius, and 32767 gives x + radius.
            const float px = x - radius + 2.0f * radius * (static_cast<float>(g.Next()) * kUnit);
            const float pz = z - radius + 2.0f * radius * (static_cast<float>(g.Next()) * kUnit);
            qv_VFX_DownRayPlane({px, y + cs, pz}, tangent, &at);
            // Each member starts from the matrix the one before left (scale and turn compound).
            m = placed;
            m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
            layer.MakeInstanceTransform(g, m, tintBase, tintVariation, rotate, &values.tint);
            placed = m;
            qv_M34_PostMul(&placed, world);
            // The seed of 0 marks the record as a follower. A full half ends the cluster early and
            // keeps the members already written.
            if (buffer.Write(placed, values, 0) == kNoRecord) break;
        }
    }
    VegDrawBatch& batch = grid->batches[lod];
    // The address points into the current half; DrawLayerBatch turns it back into an index and
    // ignores it once a flip has made that half the previous one.
    batch.firstRecord = buffer.CurrentRecords() + start;
    batch.recordCount = buffer.GetCount() > start ? buffer.GetCount() - start : 0;
    if (batch.recordCount == 0) grid->lodWords[0][lod] = grid->lodWords[1][lod] = 0;
    buffer.Release();
}

}  // namespace QV
