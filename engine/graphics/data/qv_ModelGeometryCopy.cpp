// Render-geometry copy, default vertex format, part bounds and centres.
#include "engine/graphics/data/qv_ModelGeometryCopy.h"

#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/graphics/data/qv_ModelStrips.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr std::uint32_t kFormatNormalBit = 0x80;   // at least one normal stream
constexpr std::uint32_t kFormatClearedBit = 0x100;
// The streams a geometry keeps of each kind, and its influence slots.
constexpr int kQvStreamsPerGroup = 3;
constexpr int kQvInfluenceSlots = 4;

// A box over the positions of a part's indices (list first, then strip); false when it has none.
bool GeometryPartBox(const QV::ModelGeometry& g, const QV::ModelPart& part, qvBox* box) {
    bool any = false;
    const auto add = [&](const QV::ModelIndexRange& range) {
        for (std::uint16_t offset : range.indices) {
            const std::uint32_t vertex = range.baseVertex + offset;
            if (vertex >= g.positions.size()) continue;
            const qvV3& p = g.positions[vertex];
            if (!any) {
                box->min = box->max = p;
                any = true;
                continue;
            }
            box->min = {std::fmin(box->min.x, p.x), std::fmin(box->min.y, p.y), std::fmin(box->min.z, p.z)};
            box->max = {std::fmax(box->max.x, p.x), std::fmax(box->max.y, p.y), std::fmax(box->max.z, p.z)};
        }
    };
    add(part.list);
    add(part.strip);
    return any;
}

bool CopyForDuplicate(QV::Model* target, QV::Model* source, const QV::ModelContext* context) {
    return qv_ModelGeometry_Copy(target, source, context) != nullptr;
}

bool GeometryCopyStreams(QV::ModelGeometry& to, const QV::ModelGeometry& from) {
    try {
        to.flags = from.flags;
        to.memorySize = from.memorySize;
        to.vertexBufferBytes = from.vertexBufferBytes;
        to.faces = from.faces;
        to.positions = from.positions;
        to.normals = from.normals;
        to.colours = from.colours;
        to.uv0 = from.uv0;
        to.uv1 = from.uv1;
        to.tangents = from.tangents;
        to.binormals = from.binormals;
        to.blendIndices = from.blendIndices;
        to.blendWeights = from.blendWeights;
        to.morePositions = from.morePositions;
        to.moreColours = from.moreColours;
        to.moreTexCoords = from.moreTexCoords;
        to.parts = from.parts;
        if (from.skeleton) to.skeleton = std::make_unique<QV::ModelSkeleton>(*from.skeleton);
    } catch (const std::bad_alloc&) {
        // No part holds a reference yet: none may be released with the half-made copy.
        to.parts.clear();
        return false;
    }
    // Each part holds its own reference on its material.
    for (QV::ModelPart& part : to.parts) {
        if (part.material) part.material->AddRef();
    }
    return true;
}

}  // namespace

std::uint32_t qv_ModelGeometry_DefaultVertexFormat(const QV::ModelGeometry* geometry) {
    const QV::Model* model = geometry ? geometry->model : nullptr;
    std::uint32_t format = model ? model->vertexFormat : 0;
    if (format == 0 || (model->modelFlags & QV::kModelFlag_ForceDefaultFormat)) format = QV::kModelDefaultVertexFormat;
    return (format & ~kFormatClearedBit) | kFormatNormalBit;
}

QV::Model* qv_ModelGeometry_Copy(QV::Model* target, QV::Model* source, const QV::ModelContext* /*context*/) {
    if (!target || !source || target == source) return nullptr;
    QV::ModelGeometry* geometry = qv_Model_NewGeometry(target);
    if (!geometry) return qv_Error_Set(14), nullptr;
    if (!source->geometry) return target;
    if (!GeometryCopyStreams(*geometry, *source->geometry)) {
        qv_ModelGeometry_Free(geometry);
        target->geometry = nullptr;
        qv_Error_Set(14);
        return nullptr;
    }
    geometry->model = target;
    geometry->vertexFormat = qv_ModelGeometry_DefaultVertexFormat(geometry);
    // Every part draws with the copy's format and stride (the source's parts may have had another).
    qv_Model_UpdateVertexFormat(*geometry);

    const qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
    if (hooks.createVertexBuffer) hooks.createVertexBuffer(target);
    if (source->pendingVertices) {
        const std::size_t bytes = static_cast<std::size_t>(geometry->vertexStride) * geometry->VertexCount();
        // The source's pending bytes were laid out with its own stride: copy no more than it holds.
        const std::size_t sourceBytes =
            source->geometry ? static_cast<std::size_t>(source->geometry->vertexStride) * source->geometry->VertexCount() : 0;
        auto* copy = static_cast<std::uint8_t*>(qv_Mem_Alloc(bytes, 0));
        if (copy) {
            std::memset(copy, 0, bytes);
            std::memcpy(copy, source->pendingVertices, bytes < sourceBytes ? bytes : sourceBytes);
            qv_Mem_Free(target->pendingVertices);
            target->pendingVertices = copy;
        }
    }
    if (geometry->skeleton) {
        // The skinned copy needs its own render buffers; the mark stays until they were made.
        geometry->flags |= QV::kModelGeometry_Busy;
        if (!hooks.createRenderBuffers || hooks.createRenderBuffers(target) == 0) geometry->flags &= ~QV::kModelGeometry_Busy;
    }
    return target;
}

namespace {

// One stream of a group sized to the vertex count or freed; the bytes it added (negative: freed).
template <class Stream>
std::int64_t SizeStream(Stream* stream, bool wanted, std::size_t vertices) {
    if (!stream) return 0;
    const std::int64_t element = static_cast<std::int64_t>(sizeof(typename Stream::value_type));
    if (wanted && stream->empty() && vertices != 0) {
        stream->resize(vertices);
        return element * static_cast<std::int64_t>(vertices);
    }
    if (!wanted && !stream->empty()) {
        const std::int64_t freed = element * static_cast<std::int64_t>(stream->size());
        Stream().swap(*stream);
        return -freed;
    }
    return 0;
}

int Clamped(int count, int most) { return count < 0 ? 0 : (count > most ? most : count); }

}  // namespace

void qv_ModelGeometry_SetStreamCounts(QV::ModelGeometry* geometry, int positions, int influenceSlots, int normals, int colours,
                                      int textureSets) {
    if (!geometry) return;
    const std::size_t vertices = geometry->VertexCount();
    positions = Clamped(positions, kQvStreamsPerGroup);
    influenceSlots = Clamped(influenceSlots, kQvInfluenceSlots);
    normals = Clamped(normals, kQvStreamsPerGroup);
    colours = Clamped(colours, kQvStreamsPerGroup);
    textureSets = Clamped(textureSets, kQvStreamsPerGroup);
    std::int64_t total = 0;
    // The vertex count was taken first: freeing the first position stream does not change what the others get.
    for (int i = 0; i < kQvStreamsPerGroup; ++i) total += SizeStream(geometry->PositionStream(static_cast<std::uint32_t>(i)), i < positions, vertices);
    // The four influence slots are kept interleaved, four bone bytes and four weight bytes per vertex: the
    // pair of streams is there while any slot is asked for.
    const std::size_t slotBytes = vertices * kQvInfluenceSlots;
    for (std::vector<std::uint8_t>* stream : {&geometry->blendIndices, &geometry->blendWeights}) {
        if (influenceSlots > 0 && stream->empty() && slotBytes != 0) {
            stream->resize(slotBytes);
            total += static_cast<std::int64_t>(slotBytes);
        } else if (influenceSlots == 0 && !stream->empty()) {
            total -= static_cast<std::int64_t>(stream->size());
            std::vector<std::uint8_t>().swap(*stream);
        }
    }
    for (int i = 0; i < kQvStreamsPerGroup; ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        total += SizeStream(geometry->FrameStream(index), i < normals, vertices);
        total += SizeStream(geometry->ColourStream(index), i < colours, vertices);
        total += SizeStream(geometry->TexCoordStream(index), i < textureSets, vertices);
    }
    geometry->memorySize += static_cast<std::int32_t>(total);
}

int qv_Model_RecomputePartCentres(QV::Model* model) {
    if (!model || !model->geometry || model->geometry->positions.empty()) return 77;
    QV::ModelGeometry& g = *model->geometry;
    for (QV::ModelPart& part : g.parts) {
        part.centre = {0.0f, 0.0f, 0.0f};
        qvBox box;
        if (GeometryPartBox(g, part, &box)) {
            part.centre = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
        }
    }
    return 0;
}

int qv_Model_ComputePartBounds(QV::Model* model) {
    if (!model) return 72;
    if (!model->geometry || model->geometry->positions.empty()) return 77;
    qv_Model_RecomputePartBounds(model);
    return 0;
}

void qv_ModelGeometry_InstallCopier() { qv_Model_SetGeometryCopier(CopyForDuplicate); }
