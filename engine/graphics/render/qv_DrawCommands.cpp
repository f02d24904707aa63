#include "engine/graphics/render/qv_DrawCommands.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelCameraAligned.h"
#include "engine/graphics/device/qv_BucketItem.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_RasterizerSet.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_VertexLayoutRegistry.h"
#include "engine/graphics/render/qv_FrameRingPool.h"
#include "engine/graphics/render/qv_InstanceDataWriter.h"
#include "engine/graphics/render/qv_MaterialDraw.h"
#include "engine/graphics/render/qv_RenderListSort.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_SceneCapture.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_SystemFrame.h"

namespace QV::Graphics {

namespace {

std::atomic<bool> g_suppressed{false};

constexpr std::uint32_t kTopologyList = 4;
constexpr std::uint32_t kTopologyStrip = 5;
constexpr std::uint32_t kInstanceStride = 128;
constexpr std::uint32_t kFormatWordMask = 0x00FFFFFF;

void PutFloat(std::uint8_t* out, std::uint32_t at, float value) { std::memcpy(out + at, &value, 4); }
void PutWord(std::uint8_t* out, std::uint32_t at, std::uint32_t value) { std::memcpy(out + at, &value, 4); }

void PutRows(std::uint8_t* out, std::uint32_t at, const qvM34Columns& rows) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) PutFloat(out, at + static_cast<std::uint32_t>(16 * i + 4 * j), rows.m[i][j]);
}

// An item with everything a command needs: its material, its part and the part's GPU geometry.
struct Drawable {
    const BucketItem* item = nullptr;
    const ModelGeometry* geometry = nullptr;
};

Drawable DrawableOf(const BucketItem& item) {
    Drawable drawable{&item, nullptr};
    if (!item.material || !item.part) return drawable;
    const ModelGeometry* geometry = qv_DrawCommands_GeometryOf(item.lump, item.part);
    if (!geometry || geometry->vertexBuffer.IsEmpty()) return drawable;
    if (item.part->renderItem.IsEmpty()) return drawable;
    drawable.geometry = geometry;
    return drawable;
}

std::int32_t BaseVertex(const ModelGeometry& geometry, const ModelIndexRange& range) {
    const PooledVertexBuffer& stream = geometry.vertexBuffer.handle;
    const std::uint32_t first = stream.elementSize ? stream.offset / stream.elementSize : 0;
    return static_cast<std::int32_t>(first + range.baseVertex);
}

// Within buffers that MeshRenderItem::SameGeometryBuffers found equal: the same vertex stream and the
// same index ranges, so that one command's records draw every instance.
bool SameRanges(const Drawable& a, const Drawable& b) {
    const ModelPart& p = *a.item->part;
    const ModelPart& q = *b.item->part;
    const auto same = [](const GpuBufferSlice& x, const GpuBufferSlice& y) { return x.offset == y.offset && x.count == y.count; };
    return a.geometry->vertexBuffer.handle.buffer == b.geometry->vertexBuffer.handle.buffer &&
           a.geometry->vertexBuffer.handle.offset == b.geometry->vertexBuffer.handle.offset &&
           same(p.renderItem.first.slice, q.renderItem.first.slice) &&
           same(p.renderItem.second.slice, q.renderItem.second.slice) && p.strip.baseVertex == q.strip.baseVertex &&
           p.list.baseVertex == q.list.baseVertex;
}

class Builder {
public:
    Builder(Renderer& renderer, FrameRingPool& instances, QV::RenderContext& context, ViewCommands& out)
        : m_renderer(renderer), m_instances(instances), m_context(context), m_out(out) {
        const ViewRecord* record = context.GetViewRecord();
        m_shadowMode = !record || qv_RenderLists_ModeOfView(record->flags) == RenderListSortMode::Shadow;
    }

    // forwardLights: the bucket's forward-lit items choose their lights from the view's list here (the
    // shadow views light nothing).
    void Prepare(int bucket, bool forwardLights) {
        const QV::RenderContext::Bucket& items = m_context.GetList(bucket);
        m_out.itemCommands[static_cast<std::size_t>(bucket)].assign(items.size(), kQvItemNoCommand);
        // The slots of moving lumps take this frame's matrices before anything reads them.
        for (const BucketItem& item : items) {
            if (!item.lump) continue;
            m_renderer.UpdateSlotTransform(item.lump);
            if (forwardLights && !m_shadowMode) SelectLights(item);
        }
        // The lit items of the passes lit forward take their lumps' light groups where they draw
        // (Renderer::BindLightGroup writes each object's blocks once a frame).
        // left out(graphics/data): the items' materials preparing their textures for the renderer: nothing
        // says what that does beyond the per-frame upload every material draw already runs.
    }

    void Singles(int bucket, std::size_t first, std::size_t end) {
        const QV::RenderContext::Bucket& items = m_context.GetList(bucket);
        for (std::size_t i = first; i < end; ++i) {
            const Drawable drawable = DrawableOf(items[i]);
            if (drawable.geometry) EmitSingle(bucket, i, drawable);
        }
    }

    void Batched(int bucket) {
        const QV::RenderContext::Bucket& items = m_context.GetList(bucket);
        // The pass flag the bucket's items draw with (the decals never write velocities).
        const std::uint8_t flag = bucket == kBucketProjectedDecal ? 0 : m_renderer.VelocityFlag(m_context);
        std::size_t i = 0;
        while (i < items.size()) {
            const Drawable head = DrawableOf(items[i]);
            if (!head.geometry) {
                ++i;
                continue;
            }
            std::vector<Drawable> run{head};
            std::size_t next = i + 1;
            if (!DrawsInstanced(head, flag)) {
                EmitSingle(bucket, i, head);
                i = next;
                continue;
            }
            for (; next < items.size(); ++next) {
                const Drawable candidate = DrawableOf(items[next]);
                if (!candidate.geometry || !Compatible(head, candidate)) break;
                run.push_back(candidate);
            }
            if (run.size() == 1) EmitSingle(bucket, i, head);
            else EmitRun(bucket, i, run);
            i = next;
        }
    }

private:
    // A forward-lit model's lights for this frame, from the view's list, in the renderer's selection
    // mode; the model's waiting vertices reach the GPU on the way. A lump is chosen for once a frame (the
    // frame count is its stamp, which the hierarchy animations read as "drawn last frame"), so a second
    // view of the frame shares the first one's choice. A skinned model and a camera-aligned adapter hand
    // the choice to the model they draw (which, choosing by distance, still asks the lump's own object
    // whether a light reaches it); objects that choose their own lights while they are gathered (effects)
    // are left to it.
    void SelectLights(const BucketItem& item) {
        if (!item.material || !(item.material->mFlags & kMaterialFlag_Lit)) return;
        LumpObject* object = item.lump->GetObject();
        Model* model = dynamic_cast<Model*>(object);
        if (!model && object && (object->AsSkinnedModel() || qv_ModelCameraAligned_Of(object))) model = object->GetModel();
        if (!model) return;
        if (!m_candidatesMade) MakeCandidates();
        ModelViewPass pass;
        pass.sortLightsByDistance = m_renderer.GetForwardLightSelectMode();
        pass.passStamp = static_cast<std::uint16_t>(qv_System_GetFrameCount());
        pass.lump = item.lump;
        pass.candidates = m_candidates.data();
        pass.candidateCount = static_cast<int>(m_candidates.size());
        pass.lodIndex = LodIndexOf(*model, item);
        model->PrepareForView(pass);
    }

    void MakeCandidates() {
        m_candidatesMade = true;
        if (const ViewRecord* record = m_context.GetViewRecord()) {
            for (Lump* light : qv_Graphics_ViewLights(*record)) m_candidates.push_back({light, 0, 0});
        }
    }

    // i when the item draws a part of the model's level-of-detail model i - 1, else 0 (its own geometry).
    static std::uint16_t LodIndexOf(const Model& model, const BucketItem& item) {
        const ModelGeometry* geometry = qv_DrawCommands_GeometryOf(item.lump, item.part);
        for (int i = 0; geometry && i < Model::kLodCount; ++i) {
            if (model.lodModels[i] && model.lodModels[i]->geometry == geometry) return static_cast<std::uint16_t>(i + 1);
        }
        return 0;
    }

    // False when the item's effect has no technique for the instanced word: its plain shaders read the
    // world rows from the object block, which a run does not bind, so every instance would land where the
    // last single command put its block. A material without an effect draws nothing either way.
    bool DrawsInstanced(const Drawable& drawable, std::uint8_t flag) const {
        const BucketItem& item = *drawable.item;
        const std::uint32_t word = (item.stateBits & kFormatWordMask) | (1u << 24);
        if (m_shadowMode) {
            Effect* shadows = m_renderer.GetShadowsEffect();
            if (!shadows) return true;
            const Effect::PassRange range = shadows->GetTechnique(Renderer::ShadowTechniqueKey(item.material, word));
            return range.first != range.second;
        }
        const Effect::PassRange range = item.material->GetTechnique(qv_Renderer_MakeDeferredTechniqueKey(word, *item.material, flag));
        return range.first != range.second || !item.material->GetEffect();
    }

    bool Compatible(const Drawable& a, const Drawable& b) const {
        const BucketItem& x = *a.item;
        const BucketItem& y = *b.item;
        // left out(graphics/render): skinned runs (instance format 2, each instance's palette written to the
        // bone pool and its base index into the record): no shader of the content reads "BONE_BASE_INDEX",
        // so a skinned run would have no technique to draw with; skinned items draw one by one with their own
        // "bone_matrix_buffer".
        if (x.skinning || y.skinning) return false;
        if (!MeshRenderItem::SameGeometryBuffers(x.part->renderItem, y.part->renderItem)) return false;
        if (!SameRanges(a, b)) return false;
        if (m_shadowMode) {
            if (x.material == y.material) return true;
            const std::uint32_t f = x.material->mFlags;
            const std::uint32_t g = y.material->mFlags;
            return !(f & kQvShadowBatchBreakFlags) && !(g & kQvShadowBatchBreakFlags) && (f & 1u) == (g & 1u);
        }
        if (x.material != y.material || x.stateBits != y.stateBits) return false;
        const std::uint32_t mx = x.lump ? (x.lump->flags & Lump::MIRRORED) : 0;
        const std::uint32_t my = y.lump ? (y.lump->flags & Lump::MIRRORED) : 0;
        if (mx != my) return false;
        return m_renderer.GetInstanceSlots().Get(x.lump).cubeMapId == m_renderer.GetInstanceSlots().Get(y.lump).cubeMapId;
    }

    qvD3D11RasterizerState* RasterizerOf(const BucketItem& item) const {
        const RasterizerSet* set = m_context.GetRasterizerSet();
        if (!set) return item.rasterizer;
        const bool mirrored = item.lump && (item.lump->flags & Lump::MIRRORED);
        const int entry = (mirrored ? 0 : 3) + ((item.material->mFlags & 1u) ? 0 : 2);
        return set->Get(entry);
    }

    DrawCommand Base(const Drawable& drawable) const {
        const BucketItem& item = *drawable.item;
        DrawCommand command;
        command.material = item.material;
        command.stateBits = item.stateBits;
        command.drawKey = drawable.geometry->vertexFormat & kFormatWordMask;
        const std::uint32_t flags = item.lump ? item.lump->flags : 0;
        command.blendKind = static_cast<std::uint8_t>((flags & 0x20) ? 1 : (((flags >> 5) & 7u) >> 1) & 1u);
        command.stream = drawable.geometry->vertexBuffer.handle;
        command.strip = item.part->renderItem.CopyFirst();
        command.list = item.part->renderItem.CopySecond();
        command.part = item.part;
        command.rasterizer = RasterizerOf(item);
        command.firstRecord = static_cast<std::uint32_t>(m_out.records.size());
        return command;
    }

    // A strip and a list record for a stretch of instances of one part.
    void AddRecords(DrawCommand& command, const ModelGeometry& geometry, const ModelPart& part, std::uint32_t count,
                    std::uint32_t startInstance, std::vector<DrawRecord>& strips, std::vector<DrawRecord>& lists) {
        const MeshRenderItem& mesh = part.renderItem;
        if (!mesh.first.IsEmpty())
            strips.push_back({mesh.first.slice.count, count, 0, BaseVertex(geometry, part.strip), startInstance});
        if (!mesh.second.IsEmpty())
            lists.push_back({mesh.second.slice.count, count, 0, BaseVertex(geometry, part.list), startInstance});
        command.instanceCount += count;
    }

    void Append(int bucket, std::size_t item, DrawCommand& command, std::vector<DrawRecord>& strips,
                std::vector<DrawRecord>& lists) {
        command.firstRecord = static_cast<std::uint32_t>(m_out.records.size());
        command.stripRecords = static_cast<std::uint32_t>(strips.size());
        command.listRecords = static_cast<std::uint32_t>(lists.size());
        m_out.records.insert(m_out.records.end(), strips.begin(), strips.end());
        m_out.records.insert(m_out.records.end(), lists.begin(), lists.end());
        auto& commands = m_out.buckets[static_cast<std::size_t>(bucket)];
        m_out.itemCommands[static_cast<std::size_t>(bucket)][item] = static_cast<std::int32_t>(commands.size());
        commands.push_back(command);
    }

    void EmitSingle(int bucket, std::size_t index, const Drawable& drawable) {
        DrawCommand command = Base(drawable);
        if (Lump* lump = drawable.item->lump) {
            command.lump = lump;
            // A lump whose data went up unchanged keeps its slot and its block; the rest are written again.
            const bool current = m_renderer.IsInstanceCurrent(lump);
            command.instanceData = m_renderer.GetInstanceBuffer(lump);
            if (!current) m_renderer.UploadInstance(lump, 0);
        }
        std::vector<DrawRecord> strips, lists;
        AddRecords(command, *drawable.geometry, *drawable.item->part, 1, 0, strips, lists);
        Append(bucket, index, command, strips, lists);
    }

    void EmitRun(int bucket, std::size_t first, const std::vector<Drawable>& run) {
        std::uint32_t stride = kInstanceStride;
        if (const VertexLayoutRegistry* layouts = qv_VertexLayoutRegistry_Get()) {
            InstanceFormat format;
            layouts->GetInstanceFormat(1, format);
            if (format.stride > 0) stride = static_cast<std::uint32_t>(format.stride);
        }
        // One writer for the run: a batch that stops at its sub-run limit leaves the rest of the reservation
        // to the next batch.
        InstanceDataWriter writer(&m_instances, stride);
        std::size_t done = 0;
        while (done < run.size()) {
            std::uint8_t* mapped = writer.Current(static_cast<std::uint32_t>(run.size() - done));
            const std::uint32_t granted = writer.GetReserved();
            if (granted == 0 || !mapped) break;
            DrawCommand command = Base(run[done]);
            command.drawKey |= 1u << 24;
            std::vector<DrawRecord> strips, lists;
            // The instances of the reservation, cut into stretches of one part, at most 32 of them.
            const std::uint32_t base = writer.GetSlice().offset / stride;
            std::uint32_t placed = 0;
            std::uint32_t subRuns = 0;
            while (placed < granted && done + placed < run.size() && subRuns < kQvMaxSubRuns) {
                const ModelPart* part = run[done + placed].item->part;
                std::uint32_t length = 0;
                while (placed + length < granted && done + placed + length < run.size() &&
                       run[done + placed + length].item->part == part) {
                    qv_InstanceRecord_Write(m_renderer, run[done + placed + length].item->lump, 0,
                                            mapped + static_cast<std::size_t>(placed + length) * stride);
                    ++length;
                }
                AddRecords(command, *run[done + placed].geometry, *part, length, base + placed, strips, lists);
                placed += length;
                ++subRuns;
            }
            FrameRingRange slice;
            writer.Take(placed, slice);
            PooledVertexBuffer rows;
            rows.buffer = slice.buffer->GetBuffer();
            rows.count = slice.count;
            rows.elementSize = stride;
            command.instances = ReferencedSlice<PooledVertexBuffer>(rows);
            Append(bucket, first + done, command, strips, lists);
            for (std::uint32_t k = 1; k < placed; ++k)
                m_out.itemCommands[static_cast<std::size_t>(bucket)][first + done + k] = kQvItemCovered;
            done += placed;
        }
        if (done < run.size()) {
            // The rest of the run is not drawn this frame: counted, so that an exhausted ring shows.
            const auto lost = static_cast<std::uint32_t>(run.size() - done);
            for (std::size_t k = done; k < run.size(); ++k)
                m_out.itemCommands[static_cast<std::size_t>(bucket)][first + k] = kQvItemCovered;
            if (m_out.lostItems == 0) qv_Log("Instanced draws: the instance ring is full, %u items not drawn", lost);
            m_out.lostItems += lost;
        }
    }

    Renderer& m_renderer;
    FrameRingPool& m_instances;
    QV::RenderContext& m_context;
    ViewCommands& m_out;
    bool m_shadowMode = false;
    // The view's lights offered to the forward-lit models, made at the first one that asks.
    std::vector<ModelLightCandidate> m_candidates;
    bool m_candidatesMade = false;
};

}  // namespace

void ViewCommands::Clear() {
    for (auto& list : buckets) list.clear();
    for (auto& list : itemCommands) list.clear();
    splitCounts.fill(0);
    records.clear();
    lostItems = 0;
    viewRecord = nullptr;
}

void BuildCommands(Renderer& renderer, FrameRingPool& instancePool, FrameRingPool& /*bonePool*/, QV::RenderContext& context,
                   bool batching, ViewCommands& out) {
    out.Clear();
    out.viewRecord = context.GetViewRecord();
    Builder builder(renderer, instancePool, context, out);
    // The opaques choose forward lights only while no deferred pass lights them.
    const bool opaquesLitForward = !renderer.IsDeferredShading();
    for (int bucket : {kBucketTranslucentHalf, kBucketTranslucentFirst, kBucketTranslucentSecond, kBucketTranslucentThird}) {
        builder.Prepare(bucket, true);
        const std::size_t size = context.GetList(bucket).size();
        const std::size_t split = std::min<std::size_t>(context.GetSplitCount(bucket), size);
        builder.Singles(bucket, 0, split);
        out.splitCounts[static_cast<std::size_t>(bucket)] = static_cast<std::uint32_t>(out.buckets[static_cast<std::size_t>(bucket)].size());
        builder.Singles(bucket, split, size);
    }
    for (int bucket : {kBucketRefractive, kBucketPolyLines}) {
        builder.Prepare(bucket, true);
        builder.Singles(bucket, 0, context.GetList(bucket).size());
    }
    for (int bucket : {kBucketOpaques, kBucketProjectedDecal, kBucketOpaquesUnlit}) {
        builder.Prepare(bucket, bucket != kBucketOpaquesUnlit && opaquesLitForward);
        if (batching) builder.Batched(bucket);
        else builder.Singles(bucket, 0, context.GetList(bucket).size());
    }
    builder.Prepare(kBucketNoSortAlpha, true);
    builder.Singles(kBucketNoSortAlpha, 0, context.GetList(kBucketNoSortAlpha).size());
    // left out(graphics/render): a step of its own, after the buckets, for objects that bring their own
    // instance arrays: no object hands the render lists an instance array (their items carry none, and the
    // shrubbery, whose batches are the engine's only instance records, draws them in its own bucket pass,
    // VFXShrubbery::Draw), so the step would find nothing to emit.
}

void ExecuteCommand(CommandProcessor& processor, const DrawCommand& command, const ViewCommands& commands) {
    if (qv_DrawCommands_IsSuppressed()) return;
    PooledVertexBuffer stream = command.stream;
    stream.offset = 0;  // base vertices count from the start of the pooled buffer
    const PooledVertexBuffer* streams[2] = {&stream, command.instances.IsEmpty() ? nullptr : &command.instances};
    processor.SetVertexBuffers(2, streams);
    processor.SetInputLayout(command.drawKey);
    const std::uint32_t end = command.firstRecord + command.stripRecords + command.listRecords;
    if (end > commands.records.size()) return;
    const DrawRecord* record = commands.records.data() + command.firstRecord;
    if (command.stripRecords) {
        processor.SetIndexBuffer(command.strip, command.strip.elementSize != 2);
        processor.SetPrimitiveTopology(kTopologyStrip);
        for (std::uint32_t i = 0; i < command.stripRecords; ++i, ++record)
            processor.DrawIndexedInstanced(record->indexCount, record->instanceCount, record->startIndex, record->baseVertex,
                                           record->startInstance);
    }
    if (command.listRecords) {
        processor.SetIndexBuffer(command.list, command.list.elementSize != 2);
        processor.SetPrimitiveTopology(kTopologyList);
        for (std::uint32_t i = 0; i < command.listRecords; ++i, ++record)
            processor.DrawIndexedInstanced(record->indexCount, record->instanceCount, record->startIndex, record->baseVertex,
                                           record->startInstance);
    }
}

void DrawMesh(CommandProcessor& processor, const ModelGeometry& geometry, const ModelPart& part) {
    if (geometry.vertexBuffer.IsEmpty()) return;
    // A plain draw binds the stream at its own offset, so base vertices count within the geometry.
    const PooledVertexBuffer* stream = &geometry.vertexBuffer.handle;
    processor.SetInputLayout(geometry.vertexFormat);
    processor.SetVertexBuffers(1, &stream);
    const GpuBufferSlice& strip = part.renderItem.first.slice;
    const GpuBufferSlice& list = part.renderItem.second.slice;
    if (!strip.IsEmpty()) {
        processor.SetIndexBuffer(strip, strip.elementSize != 2);
        processor.SetPrimitiveTopology(kTopologyStrip);
        processor.DrawIndexed(strip.count, 0, static_cast<std::int32_t>(part.strip.baseVertex));
    }
    if (!list.IsEmpty()) {
        processor.SetIndexBuffer(list, list.elementSize != 2);
        processor.SetPrimitiveTopology(kTopologyList);
        processor.DrawIndexed(list.count, 0, static_cast<std::int32_t>(part.list.baseVertex));
    }
}

void DrawMeshWireframe(CommandProcessor& processor, Renderer& renderer, const ModelGeometry& geometry,
                       const ModelPart& part) {
    if (geometry.vertexBuffer.IsEmpty()) return;
    processor.SetRasterizerState(renderer.GetWireframeRasterizer());
    DrawMesh(processor, geometry, part);
}

const ModelGeometry* qv_DrawCommands_GeometryOf(const Lump* lump, const ModelPart* part) {
    if (!lump || !part || !lump->GetObject()) return nullptr;
    // The object's model: the lump's own, or the one an adapter (a camera-aligned model) or a skinned
    // model draws (their items name the parts of that model's geometry).
    const Model* model = lump->GetObject()->GetModel();
    if (!model) return nullptr;
    const auto holds = [part](const ModelGeometry* geometry) {
        return geometry && !geometry->parts.empty() && part >= geometry->parts.data() &&
               part < geometry->parts.data() + geometry->parts.size();
    };
    if (holds(model->geometry)) return model->geometry;
    for (const Model* lod : model->lodModels)
        if (lod && holds(lod->geometry)) return lod->geometry;
    return nullptr;
}

void qv_InstanceRecord_Write(const Renderer& renderer, const Lump* lump, std::uint32_t paletteOffset, std::uint8_t* out) {
    const qvRenderInstance& slot = const_cast<Renderer&>(renderer).GetInstanceSlots().Get(lump);
    PutRows(out, 0, slot.current);
    const qvColour colour = Renderer::GetLumpColour(lump);
    PutFloat(out, 48, colour.r);
    PutFloat(out, 52, colour.g);
    PutFloat(out, 56, colour.b);
    PutFloat(out, 60, colour.a);
    PutWord(out, 64, slot.cubeMapId);
    PutWord(out, 68, slot.lightProbeList);
    PutWord(out, 72, paletteOffset / 16);
    PutWord(out, 76, lump ? lump->userWord : 0);
    PutRows(out, 80, slot.previous);
}

void qv_DrawCommands_SetSuppressed(bool suppressed) { g_suppressed.store(suppressed, std::memory_order_relaxed); }
bool qv_DrawCommands_IsSuppressed() { return g_suppressed.load(std::memory_order_relaxed); }

}  // namespace QV::Graphics
