// A view's draw commands: before a view's geometry passes draw, its sorted buckets become draw commands.
// Neighbouring items that draw the same geometry with compatible state merge into one instanced command,
// whose per-instance rows go into the renderer's instance-stream ring; every other item becomes a single
// command drawn with its lump's 128-byte "InstanceData" block from the instance constant-buffer pool.
//
// Per-instance record (instance format 1, 128 bytes):
//   0   current world matrix, three rows of four floats     48  the lump's colour (four floats)
//   64  cube-map id, light-probe list index, palette base (byte offset / 16), the lump's user word
//   80  previous world matrix rows
//
// Command building, in bucket order: 5, 4, 6, 7 (each split at its split count, and the command count of
// the first part kept as the bucket's command split), 9, 8 as single commands; 0, 1 and 2 batched when
// batching is on; 3 as single commands. Items whose geometry has no vertex stream or no indices on the
// GPU get no command; the passes draw them as before (their lump object draws itself).
//
// Batching: only items whose effect has a technique for the instanced word (the instance format in the
// top byte) start a run; the plain shaders read the object block, which a run does not bind. A run goes
// on while the next item is compatible with the run's first. Other views: the same
// material and pipeline state, the same mirroring (lump flag 0x2), mesh render items whose slices name
// the same buffers (MeshRenderItem::SameGeometryBuffers), the same vertex stream and index ranges within
// them, neither skinned, and the same cube-map id. Shadow captures (a context without a view record:
// shadow views draw no ordinary view): the same material, or two materials
// without any of the flags 0x00F00002 and with equal bit 0; the rest as for other views without the
// mirroring and cube-map tests. A run of two or more is cut into commands of as many instances as the
// ring gives and at most 32 sub-runs (stretches of one mesh part) each. When the ring cannot give space
// the run's remaining items are not drawn this frame: they are counted (GetLostItems) and logged once
// per frame.
//
// Threads: the thread that prepares the view's draws, under the graphics-device lock (the ring maps).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/graphics/device/qv_BufferPool.h"
#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/graphics/device/qv_ReferencedSlice.h"

class qvD3D11RasterizerState;

namespace QV {
class Lump;
class Material;
class Renderer;
class RenderContext;
struct ModelGeometry;
struct ModelPart;
}  // namespace QV

namespace QV::Graphics {

class CommandProcessor;
class FrameRingPool;

inline constexpr std::uint32_t kQvInstanceRecordBytes = 128;
inline constexpr std::uint32_t kQvMaxSubRuns = 32;
inline constexpr std::int32_t kQvCBufferId_InstanceData = 2;
// Material flags that keep a shadow caster from sharing another material's instanced run.
inline constexpr std::uint32_t kQvShadowBatchBreakFlags = 0x00F00002;

// The five arguments of one indexed instanced draw.
struct DrawRecord {
    std::uint32_t indexCount = 0;
    std::uint32_t instanceCount = 0;
    std::uint32_t startIndex = 0;
    std::int32_t baseVertex = 0;
    std::uint32_t startInstance = 0;
};

struct DrawCommand {
    Material* material = nullptr;
    std::uint32_t stateBits = 0;
    std::uint32_t drawKey = 0;        // instance format handle << 24 | vertex-format word
    std::uint8_t blendKind = 0;
    PooledVertexBuffer stream;        // the mesh's vertices (not referenced: the geometry holds them)
    // Stream 1, the instance rows (empty for a single command), and the 16-bit strip and list indices of
    // the mesh render item (its first and second slices): each copy holds a reference on its buffer, so a
    // command stays drawable while it is kept, whatever happens to the ring or the item.
    ReferencedSlice<PooledVertexBuffer> instances;
    ReferencedSlice<GpuBufferSlice> strip;
    ReferencedSlice<GpuBufferSlice> list;
    std::uint32_t firstRecord = 0;    // into the view's record array, strip records first
    std::uint32_t stripRecords = 0;
    std::uint32_t listRecords = 0;
    std::uint32_t instanceCount = 0;
    const ModelPart* part = nullptr;
    Lump* lump = nullptr;             // single commands: the lump drawn
    ConstantBuffer instanceData;      // single commands: the lump's slot of the pool (not referenced)
    qvD3D11RasterizerState* rasterizer = nullptr;
};

// What a bucket item became: the index of the command it starts, covered by the command of an earlier
// item (an instanced run), or no command.
inline constexpr std::int32_t kQvItemCovered = -2;
inline constexpr std::int32_t kQvItemNoCommand = -1;

struct ViewCommands {
    static constexpr int kBucketCount = 10;
    std::array<std::vector<DrawCommand>, kBucketCount> buckets;
    std::array<std::vector<std::int32_t>, kBucketCount> itemCommands;  // per bucket item
    std::array<std::uint32_t, kBucketCount> splitCounts{};             // commands before the refractive pass
    std::vector<DrawRecord> records;
    std::uint32_t lostItems = 0;  // items not drawn because the rings had no space
    const void* viewRecord = nullptr;  // the view record the commands were built for

    void Clear();
    // True when the commands were built for this view record and the bucket still has the items they were
    // built from (a context reused for another view, or refilled, draws its items as they are).
    bool Matches(const void* record, int bucket, std::size_t items) const {
        return record == viewRecord && bucket >= 0 && bucket < kBucketCount &&
               itemCommands[static_cast<std::size_t>(bucket)].size() == items;
    }
};

// The view's buckets turned into commands (out is cleared first). Batching merges compatible runs of
// buckets 0, 1 and 2; without it every item is a single command.
void BuildCommands(Renderer& renderer, FrameRingPool& instancePool, FrameRingPool& bonePool, QV::RenderContext& context,
                   bool batching, ViewCommands& out);
// One command drawn: stream 0 (the mesh from offset 0) and stream 1 (the instances), the input layout of
// its key, then its strip records (strip topology) and its list records (list topology). Nothing while
// qv_DrawCommands_SetSuppressed(true).
void ExecuteCommand(CommandProcessor& processor, const DrawCommand& command, const ViewCommands& commands);
// A plain draw of one mesh part (light volumes, debug drawing): the geometry's stream (at its offset) and
// input layout and the part's strip and list indices. Nothing when the geometry has no vertex stream.
void DrawMesh(CommandProcessor& processor, const ModelGeometry& geometry, const ModelPart& part);
// The same draw in wireframe: the renderer's wireframe rasterizer state (made on its first use) is bound
// first. A placed dynamic vertex range draws with CommandProcessor::DrawPrimitives.
void DrawMeshWireframe(CommandProcessor& processor, Renderer& renderer, const ModelGeometry& geometry,
                       const ModelPart& part);

// The geometry a mesh part belongs to: the lump's model's own (the model of its object: the object itself,
// or the model a camera-aligned or skinned model draws) or one of its levels of detail; null when the part
// is none of theirs.
const ModelGeometry* qv_DrawCommands_GeometryOf(const Lump* lump, const ModelPart* part);
// Writes the 128-byte instance record of a lump's slot (the renderer's slot table).
void qv_InstanceRecord_Write(const Renderer& renderer, const Lump* lump, std::uint32_t paletteOffset, std::uint8_t* out);
void qv_DrawCommands_SetSuppressed(bool suppressed);
bool qv_DrawCommands_IsSuppressed();

}  // namespace QV::Graphics
