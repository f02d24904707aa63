// Drawing placed vegetation: the per-layer visibility queries, the LOD bands and the process-wide double
// buffer of 128-byte instance records that the instanced draws read.
//
// Per frame, for every shrubbery the renderer's gather walk reaches:
//  1. the pass hook (VFXShrubbery::CollectDrawItems) starts one visibility query job per visible layer on
//     camera passes ("ShrubberyVizQuery", worker queue 0) and adds one draw entry per layer and LOD model;
//     a pass rendered from a directional light (above detail 1) adds one entry for each layer that casts
//     shadows, drawn from the results of the camera pass's query;
//  2. each draw entry's submission (VFXShrubbery::Draw) waits for its layer's query (running it on the
//     calling thread when it is still queued), keeps the found instances that fall into the LOD's band of
//     squared distance and writes their records into the current half of the instance buffer; records of
//     instances drawn last frame are copied from the previous half instead of being recomputed;
//  3. qv_VFX_EndFrame flips the buffer, so this frame's records are the next frame's previous half.
//
// Record layout (128 bytes, little-endian):
//   offset size  content
//   0      48    world matrix, transposed: (X.x, Y.x, Z.x, T.x), (X.y, Y.y, Z.y, T.y), (X.z, Y.z, Z.z, T.z)
//   48     12    tint r, g, b
//   60     4     fade start time in seconds (0 for LODs 0 and 1)
//   64     4     u32 the view's value for the target lump
//   68     4     u32 1
//   72     4     u32 0
//   76     4     u32 trunc(fade_in x 10)
//   80     48    the transposed world matrix again
//
// Threads: a layer's busy bit is set by the pass hook and cleared by its query job, only by
// compare-exchange; the job writes the layer's result list and the submitting thread reads it only after
// the bit is clear. One submission at a time holds the instance buffer (a second waits for it).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/graphics/device/qv_PooledRange.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/jobs/qv_ThreadTask.h"

namespace QV {
namespace Graphics {
class CommandProcessor;
}

class VegCellGrid;

inline constexpr std::uint32_t kQvShrubberyQueryLayers = 5;
inline constexpr std::uint32_t kQvShrubberyRecordBytes = 128;
inline constexpr std::uint32_t kQvShrubberyRecordsPerHalf = 16384;
// The smallest projected size of a layer box that the pass still draws.
inline constexpr float kQvShrubberyMinProjectedSize = 0.02f;

// One instance the query found: its cell and its squared distance from the camera.
struct VegVizResult {
    std::uint32_t cell = 0;
    float distanceSquared = 0.0f;
};

// The query slots of one shrubbery: a busy bit, a result list and the last job's ticket per layer.
class ShrubberyVizQuerySlots {
public:
    // Sets the layer's busy bit when it was clear; false when a query of the layer is still pending.
    bool TryBegin(std::uint32_t layer);
    // Clears the layer's busy bit (the job's last step).
    void Finish(std::uint32_t layer);
    bool IsBusy(std::uint32_t layer) const { return (busyMask.load(std::memory_order_acquire) >> layer) & 1u; }
    // Until the layer's bit is clear: runs the query here when its ticket can still be claimed, otherwise
    // yields the processor.
    void WaitResults(std::uint32_t layer);

    std::atomic<std::uint32_t> busyMask{0};
    std::vector<VegVizResult> results[kQvShrubberyQueryLayers];
    // The grid each list was found in: a list of a replaced grid is not used.
    const VegCellGrid* resultGrids[kQvShrubberyQueryLayers] = {};
    TaskHandle tickets[kQvShrubberyQueryLayers];
    // What the layer's pending query was started with.
    qvM34 cameras[kQvShrubberyQueryLayers] = {};
    qvM34 worlds[kQvShrubberyQueryLayers] = {};
    int details[kQvShrubberyQueryLayers] = {};
};

struct ShrubberyInstanceRecord {
    std::uint8_t bytes[kQvShrubberyRecordBytes] = {};
};

// What a record carries besides its matrix.
struct ShrubberyRecordValues {
    qvV3 tint{};
    float fadeStart = 0.0f;
    std::uint32_t lumpValue = 0;
    std::uint32_t fadeWord = 0;
};

// The process-wide double buffer of instance records (2 x 16,384 records), made at its first use.
class ShrubberyInstanceBuffer {
public:
    // The buffer (made now when it does not exist), held for one submission: the caller owns it until
    // Release. A second taker waits.
    static ShrubberyInstanceBuffer& Acquire();
    void Release() { m_inUse.unlock(); }
    // Switches halves and empties the current one (once per frame, after rendering). Nothing without a
    // buffer.
    static void Flip();
    // Frees the buffer (VFX unload, after the shrubbery jobs finished).
    static void Destroy();
    // Whether the buffer exists (for tests and the unload).
    static bool Exists();

    // Writes one record at the end of the current half with the seed in its seed entry; its index, or
    // 0xFFFFFFFF (nothing written) when the half is full.
    std::uint32_t Write(const qvM34& world, const ShrubberyRecordValues& values, std::uint32_t seed);
    // Copies n records of the previous half from index prev to the end of the current half; the first
    // copy's seed entry gets seed, the others 0. Its first index, or 0xFFFFFFFF when they do not fit.
    std::uint32_t CopyFromPrevious(std::uint32_t prev, std::uint32_t n, std::uint32_t seed);
    // The seed entry of index k of the previous half (0 outside it).
    std::uint32_t PreviousSeed(std::uint32_t k) const;

    // Copies records [first, first + count) of the current half into the same records of the half's GPU
    // stream (made from the render device's vertex pool at its first use, 16,384 records of 128 bytes);
    // the stream, or null without a ready device or for a run outside the half's written records.
    const Graphics::PooledVertexBuffer* UploadRun(Graphics::CommandProcessor& processor, std::uint32_t first,
                                                  std::uint32_t count);

    std::uint32_t GetCount() const { return m_count; }
    std::uint8_t GetCurrentHalf() const { return m_half; }
    const ShrubberyInstanceRecord* CurrentRecords() const { return m_records[m_half].data(); }
    const std::uint32_t* CurrentSeeds() const { return m_seeds[m_half].data(); }

private:
    ShrubberyInstanceBuffer();

    std::uint8_t m_half = 0;
    std::uint32_t m_count = 0;
    std::vector<ShrubberyInstanceRecord> m_records[2];
    std::vector<std::uint32_t> m_seeds[2];
    // The halves on the GPU: each frame's run of a batch goes up just before its draw, so the GPU reads a
    // half while the other is written.
    Graphics::OwnedVertexRange m_gpu[2];
    std::mutex m_inUse;   // held for one submission
};

}  // namespace QV

// The largest squared draw distance of a layer at a detail level: 0, 8100, 40000 for levels 0, 1 and 2 or
// more (0 below 0), and never more than far_clip squared.
float qv_VFX_ShrubberyDrawDistance2(int detailLevel, std::uint32_t farClip);
// Puts a record's bytes together (the layout above).
void qv_VFX_WriteShrubberyRecord(QV::ShrubberyInstanceRecord* record, const qvM34& world,
                                 const QV::ShrubberyRecordValues& values);
// The squared-distance band of an LOD: with two or more LOD models, band = trunc(D2) / partitions (0
// partitions counting as 1), lo = lod x band and hi = lo + band below the last LOD, else D2; with fewer
// models 0 and D2.
void qv_VFX_ShrubberyBand(float distance2, std::uint32_t lod, std::uint32_t lodModels, std::uint32_t partitions,
                          float* lo, float* hi);
