// Model vertex packing and render buffers.
#include "engine/graphics/data/qv_ModelRenderBuffers.h"

#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/qv_ModelBatches.h"
#include "engine/graphics/data/qv_ModelStrips.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_VertexFormat.h"
#include "engine/maths/vector/qv_Half.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locale/qv_LoadingProgress.h"
#include "engine/system/memory/qv_ScratchBuffer.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Every index buffer here holds 16-bit indices, so this is both the element size given to the
// device and the factor for upload sizes.
constexpr std::uint32_t kQvIndexBytes = 2;
constexpr std::uint32_t kQvIndexLimit = 0x10000;  // 16-bit indices reach vertices 0..65535 of a part
// Both blend streams keep four bytes per vertex whatever blend count the format names: vertex 5
// owns bytes 20 to 23 in each.
constexpr int kQvBlendSlots = 4;
// The component counts of a vertex-format word: positions, paired bytes (blend), frame, colours, sets.
constexpr std::uint32_t kQvVertexComponentPaired = 0x70;
// Packing and half-float bits lie outside this mask, so changing the counts leaves them as they
// were.
constexpr std::uint32_t kQvVertexComponentCounts = 0x0C | 0x70 | 0x180 | 0x1800 | 0x1E000;

// The cursor is taken by reference and moves past the value. Copying bytes rather than storing
// through a float pointer keeps this valid at unaligned offsets.
void PutFloat(std::uint8_t*& out, float value) {
    std::memcpy(out, &value, sizeof value);
    out += sizeof value;
}

void PutU32(std::uint8_t*& out, std::uint32_t value) {
    std::memcpy(out, &value, sizeof value);
    out += sizeof value;
}

void PutU16(std::uint8_t*& out, std::uint16_t value) {
    std::memcpy(out, &value, sizeof value);
    out += sizeof value;
}

// trunc(c x 127 + 127), kept within a byte for components outside [-1, 1].
std::uint8_t SignedByte(float c) {
    // Maps -1 to 0, 0 to 127 and 1 to 254; 0.5 gives 190.5, stored as 190.
    const float scaled = c * 127.0f + 127.0f;
    // Written as a negated test so that a NaN, for which every comparison fails, also gives 0.
    if (!(scaled > 0.0f)) return 0;
    // Tested before the cast, because converting a float that is out of the integer's range is
    // undefined.
    if (scaled >= 255.0f) return 255;
    return static_cast<std::uint8_t>(static_cast<int>(scaled));
}

// trunc(c x scale) in two's complement, masked to its field.
std::uint32_t SignedField(float c, float scale, std::uint32_t mask) {
    // With the mask 0x7FF the limit is 1023: 1 scales to 1023.5 and is clamped to 1023, and -1
    // becomes -1023, stored as 0x401. The self-comparison is false only for NaN, which packs as 0,
    // since std::clamp would let it through to the cast.
    const float scaled = c * scale;
    const float limit = static_cast<float>(mask >> 1);
    const float clamped = std::clamp(scaled == scaled ? scaled : 0.0f, -limit, limit);
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(clamped)) & mask;
}

// x takes bits 0 to 10, y bits 11 to 21 and z the top ten bits, hence its smaller scale. The
// vector (0, 0, 1) packs to 511 << 22, or 0x7FC00000.
std::uint32_t Pack111110(const qvV3& v) {
    return SignedField(v.x, 1023.5f, 0x7FFu) | (SignedField(v.y, 1023.5f, 0x7FFu) << 11) |
           (SignedField(v.z, 511.5f, 0x3FFu) << 22);
}

// The sign of (n x t) . b tells on which side the binormal lies. With n = (0, 0, 1) and t = (1, 0,
// 0) the cross product is (0, 1, 0), so b = (0, 1, 0) gives 1 and b = (0, -1, 0) gives -1. A dot
// product of zero, as from a zero binormal, gives -1.
float Handedness(const qvV3& n, const qvV3& t, const qvV3& b) {
    const qvV3 c{n.y * t.z - n.z * t.y, n.z * t.x - n.x * t.z, n.x * t.y - n.y * t.x};
    return c.x * b.x + c.y * b.y + c.z * b.z > 0.0f ? 1.0f : -1.0f;
}

// The vertex's element of a stream, or null when the geometry lacks the stream or the element.
template <typename Element>
const Element* ElementOf(const std::vector<Element>* stream, std::uint32_t v) {
    // The pointer goes straight into the vector, so it holds only until that stream is next
    // resized.
    return stream && v < stream->size() ? &(*stream)[v] : nullptr;
}

// Writes one frame vector as three or four floats (packing 0), four biased bytes (1) or one
// 11:11:10 word (any other value).
void PutVector(std::uint8_t*& out, const qvV3* element, std::uint32_t packing, bool withHandedness, float handedness) {
    const std::uint32_t floats = withHandedness ? 16 : 12;
    // A missing vector still moves the cursor by its full size, or every later field of the vertex
    // would land at the wrong offset. The bytes skipped keep what the destination held.
    if (!element) {
        out += packing == 0 ? floats : 4;
        return;
    }
    const qvV3& c = *element;
    if (packing == 0) {
        PutFloat(out, c.x);
        PutFloat(out, c.y);
        PutFloat(out, c.z);
        if (withHandedness) PutFloat(out, handedness);
    } else if (packing == 1) {
        out[0] = SignedByte(c.x);
        out[1] = SignedByte(c.y);
        out[2] = SignedByte(c.z);
        // 127 is the byte SignedByte gives for zero. A handedness of 1 is stored as 254 and one of
        // -1 as 0.
        out[3] = withHandedness ? SignedByte(handedness) : 127;
        out += 4;
    } else {
        // The packed word has no fourth component, so handedness is dropped here.
        PutU32(out, Pack111110(c));
    }
}

// The blend count picks the layout. One influence stores its bone and three 0xFF bytes, two store
// both weights and then both bones in four bytes, and three or four use eight bytes, weights in
// the first half and bones in the second. Any other count writes nothing and leaves the cursor
// where it is.
void PutBlend(std::uint8_t*& out, std::uint32_t blend, const QV::ModelGeometry& g, std::uint32_t v) {
    const std::size_t at = static_cast<std::size_t>(v) * kQvBlendSlots;
    // All four slots must be present in both streams, even when the layout reads fewer of them.
    // Otherwise the field is skipped but still counted.
    const bool have = at + kQvBlendSlots <= g.blendIndices.size() && at + kQvBlendSlots <= g.blendWeights.size();
    const std::uint8_t* index = have ? &g.blendIndices[at] : nullptr;
    const std::uint8_t* weight = have ? &g.blendWeights[at] : nullptr;
    switch (blend) {
        case 1:
            if (have) {
                out[0] = index[0];
                out[1] = out[2] = out[3] = 0xFF;
            }
            out += 4;
            break;
        case 2:
            if (have) {
                out[0] = weight[0];
                out[1] = weight[1];
                out[2] = index[0];
                out[3] = index[1];
            }
            out += 4;
            break;
        case 3:
        case 4:
            if (have) {
                // With three influences, bytes 3 and 7 are not written and keep the destination's
                // contents.
                for (std::uint32_t j = 0; j < blend; ++j) {
                    out[j] = weight[j];
                    out[4 + j] = index[j];
                }
            }
            out += 8;
            break;
        default:
            break;
    }
}


// Uploads bytes into a pooled range, under the graphics-device lock.
void Upload(QV::Graphics::RenderDevice* device, const QV::Graphics::GpuBufferSlice& range, const void* bytes, std::uint32_t size) {
    if (range.IsEmpty() || !bytes || size == 0) return;
    qvD3D11DeviceContext* context = device->GetImmediateContext();
    if (!context) return;
    // The range is a slice of a shared buffer, so the box is in bytes from that buffer's start,
    // and its end is clamped to keep surplus bytes out of the neighbouring slice. A 600-byte range
    // at offset 4096 given 1000 bytes is written from 4096 to 4696.
    const qvD3D11Box box{range.offset, 0, 0, range.offset + std::min(size, range.Bytes()), 1, 1};
    // The immediate context must not be used by two threads at once; the lock covers just this
    // call.
    qvGraphicsLockScope lock;
    context->UpdateSubresource(range.buffer, 0, &box, bytes, 0, 0);
}

// Returns one index list's range to the device's index pool: its byte size, 0 (and no lock) when empty.
std::uint32_t ReleaseIndexRange(QV::Graphics::PooledBuffer& owned, QV::Graphics::RenderDevice* device) {
    // Read before the range is given up, because the caller needs the size to settle the
    // geometry's gpuBytes.
    const std::uint32_t size = owned.Bytes();
    if (size == 0) return 0;
    if (device) owned.ReturnSlice(device);
    owned.Release();
    return size;
}

// Makes an index list's buffer again from its CPU indices once its old one (released bytes) has gone.
void RemakeIndexRange(QV::Graphics::RenderDevice* device, QV::ModelGeometry& g, QV::Graphics::PooledBuffer& owned,
                      const std::vector<std::uint16_t>& indices, const char* name, std::uint32_t released) {
    // The subtraction is capped so that the unsigned total stops at 0 instead of wrapping: 100
    // bytes accounted less 160 released gives 0.
    g.gpuBytes -= std::min(g.gpuBytes, released);
    // An empty list ends without a buffer, and its old bytes have already been taken off the
    // account.
    if (indices.empty()) return;
    const auto count = static_cast<std::uint32_t>(indices.size());
    owned.Reset(device->CreateIndexBuffer(kQvIndexBytes, count, name));
    // When the device gives no buffer, the list stays without one and the account is left at the
    // reduced figure.
    if (owned.IsEmpty()) return;
    g.gpuBytes += owned.Bytes();
    Upload(device, owned.slice, indices.data(), count * kQvIndexBytes);
}

// A stream the vertex format names, made to hold every vertex (new elements value).
template <typename Element>
void GrowStream(std::vector<Element>* stream, std::size_t vertices, Element value) {
    // Streams only grow here: existing elements keep their values, and a longer stream is not cut.
    if (stream && stream->size() < vertices) stream->resize(vertices, value);
}

// Never null, so the result can go straight into a buffer's name or a "%s" in the log.
const char* ModelName(const QV::Model* model) { return model && model->name ? model->name : "unknown"; }

// Copies pending vertex bytes into the geometry's vertex range (the model's deferred vertex upload).
void UploadPendingVertices(QV::ModelGeometry* geometry, const void* bytes, std::uint32_t size) {
    // The bytes need an existing vertex range; none is made here. Bytes beyond the end of the
    // range are cut off by Upload.
    if (!geometry || geometry->vertexBuffer.IsEmpty()) return;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return;
    Upload(use->GetRenderDevice(), geometry->vertexBuffer.handle, bytes, size);
}

// Drops the bool result to fit the creator callback's signature.
void CreateQueuedVertexBuffer(QV::Model* model) { qv_Model_CreateVertexBuffer(model); }

// Gives the void refresh the int result the hook table expects.
int RefreshHook(QV::Model* model) {
    qv_Model_RefreshRenderData(model);
    return 0;
}

// The scale of a blend weight's byte: a little above 255, so that a weight of 1 truncates to 255.
constexpr float kQvBlendWeightScale = 255.0001f;

// A weight's byte: the low byte of trunc(weight x 255.0001). A weight from a file may be no number or so
// large that no 32-bit integer holds its product; such a weight weighs nothing, where converting it
// would be undefined.
std::uint8_t QvBlendWeightByte(float weight) {
    // A weight of 0.5 gives 127.50005 and so the byte 127. The bytes of one vertex can therefore
    // add up to less than 255, which qv_Model_QuantiseBlendWeights makes good.
    const float scaled = weight * kQvBlendWeightScale;
    // The negated range test catches NaN as well as both infinities.
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
    return static_cast<std::uint8_t>(static_cast<std::int32_t>(scaled) & 0xFF);
}

}  // namespace

// Packs the separate streams into interleaved vertices, each in the order positions, blend,
// normal, tangent, colours, texture sets. The destination must hold count x stride bytes and
// should be zeroed first, because fields without a source element are stepped over, not written.
std::uint32_t qv_Model_WritePackedVertices(void* destination, const QV::ModelGeometry& g, std::uint32_t count) {
    const std::uint32_t format = g.vertexFormat;
    const std::uint32_t stride = qv_VertexFormat_GetStride(format);
    // Each extra field is 12 bytes at the end of a vertex. Ten vertices of stride 40 with one such
    // field return 400 - 12 = 388 bytes.
    const std::uint32_t extraBytes = 12 * qv_VertexFormat_Extra(format);
    const std::uint32_t positions = qv_VertexFormat_Positions(format);
    const std::uint32_t blend = qv_VertexFormat_Blend(format);
    const std::uint32_t frame = qv_VertexFormat_Frame(format);
    // Capped at 2 so that every higher value counts as the packed word, both in PutVector and in
    // the handedness test below.
    const std::uint32_t packing = std::min(qv_VertexFormat_FramePacking(format), 2u);
    const std::uint32_t colours = qv_VertexFormat_Colours(format);
    const std::uint32_t sets = qv_VertexFormat_TexCoordSets(format);
    const bool half = (format & kQvVertexFormat_HalfTexCoords) != 0;
    QV_ASSERT_MSG(count == 0 || destination, "room for the vertices packed");
    auto* base = static_cast<std::uint8_t*>(destination);
    for (std::uint32_t v = 0; v < count; ++v) {
        // Restarting from the stride for each vertex steps over the trailing extra fields. The
        // fields written below must fit within the stride, or they would run into the next vertex.
        std::uint8_t* out = base + static_cast<std::size_t>(v) * stride;
        for (std::uint32_t p = 0; p < positions; ++p) {
            const qvV3* position = ElementOf(g.PositionStream(p), v);
            if (!position) {
                out += 12;
                continue;
            }
            PutFloat(out, position->x);
            PutFloat(out, position->y);
            PutFloat(out, position->z);
        }
        PutBlend(out, blend, g, v);
        const qvV3* normal = ElementOf(g.FrameStream(0), v);
        if (frame >= 1) PutVector(out, normal, packing, false, 0.0f);
        if (frame >= 2) {
            const qvV3* tangent = ElementOf(g.FrameStream(1), v);
            // With three frame vectors the binormal itself is not written; only its side is, as
            // the tangent's fourth component. A missing binormal counts as zero and gives -1. The
            // packed word has no room for a side, so none is requested for packing 2.
            float handedness = 1.0f;
            if (frame == 3 && normal && tangent) {
                const qvV3* binormal = ElementOf(g.FrameStream(2), v);
                handedness = Handedness(*normal, *tangent, binormal ? *binormal : qvV3{});
            }
            PutVector(out, tangent, packing, frame == 3 && packing != 2, handedness);
        }
        for (std::uint32_t c = 0; c < colours; ++c) {
            const std::uint32_t* colour = ElementOf(g.ColourStream(c), v);
            // A vertex without a colour is written as opaque white rather than skipped, unlike the
            // other fields.
            const std::uint32_t argb = colour ? *colour : 0xFFFFFFFFu;
            // 0xAARRGGBB with red and blue exchanged: the bytes in memory are red, green, blue, alpha.
            PutU32(out, (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16));
        }
        for (std::uint32_t s = 0; s < sets; ++s) {
            const qvV2* uv = ElementOf(g.TexCoordStream(s), v);
            if (!uv) {
                out += half ? 4 : 8;
                continue;
            }
            if (half) {
                PutU16(out, qv_FloatToHalf(uv->x));
                PutU16(out, qv_FloatToHalf(uv->y));
            } else {
                PutFloat(out, uv->x);
                PutFloat(out, uv->y);
            }
        }
    }
    // The unwritten extra fields end each vertex: the layout covers the last vertex up to them.
    return count == 0 ? 0 : count * stride - extraBytes;
}

// Has to follow every change of the geometry's vertexFormat, since the stride and the parts'
// copies of both are cached values. The parts' input layout is reset because it may belong to
// another format, as with parts copied from another geometry.
void qv_Model_UpdateVertexFormat(QV::ModelGeometry& geometry) {
    geometry.vertexStride = qv_VertexFormat_GetStride(geometry.vertexFormat);
    for (QV::ModelPart& part : geometry.parts) {
        part.vertexFormat = geometry.vertexFormat;
        part.vertexStride = geometry.vertexStride;
        part.inputLayout = 0;
    }
}

// Turns the skeleton's float influences into the four bone and four weight bytes per vertex that
// PutBlend reads. Does nothing without a skeleton.
void qv_Model_QuantiseBlendWeights(QV::Model* model) {
    if (!model || !model->geometry || !model->geometry->skeleton) return;
    QV::ModelGeometry& g = *model->geometry;
    const QV::ModelSkeleton& skin = *g.skeleton;
    const std::size_t vertices = g.VertexCount();
    if (g.blendIndices.size() < vertices * kQvBlendSlots) g.blendIndices.resize(vertices * kQvBlendSlots, 0);
    if (g.blendWeights.size() < vertices * kQvBlendSlots) g.blendWeights.resize(vertices * kQvBlendSlots, 0);
    for (std::size_t v = vertices; v-- > 0;) {
        std::uint8_t* weight = &g.blendWeights[v * kQvBlendSlots];
        std::uint8_t* index = &g.blendIndices[v * kQvBlendSlots];
        // A vertex beyond the skeleton's lists has no influences; the correction below then binds
        // it wholly to bone 0 with weight 255.
        const int n = v < skin.vertexInfluenceCounts.size() ? skin.vertexInfluenceCounts[v] : 0;
        const std::size_t first = v < skin.vertexFirstInfluence.size() ? skin.vertexFirstInfluence[v] : 0;
        for (int j = 0; j < kQvBlendSlots; ++j) {
            const std::size_t at = first + static_cast<std::size_t>(j);
            // Influences past the skeleton's lists count as absent rather than being read.
            if (j < n && at < skin.influenceWeights.size() && at < skin.influenceBones.size()) {
                weight[j] = QvBlendWeightByte(skin.influenceWeights[at]);
                index[j] = static_cast<std::uint8_t>(skin.influenceBones[at] & 0xFFu);
            } else {
                weight[j] = 0;
                index[j] = 0;
            }
        }
        // The weight bytes must total 255, and the first slot takes the whole difference. Weights
        // 0.5, 0.3 and 0.2 become 127, 76 and 51, total 254, so the first becomes 128. The
        // arithmetic wraps at 256, which also corrects an excess: 200 and 57 total 257, kept as 1,
        // and adding 254 to 200 wraps to 198.
        const auto sum = static_cast<std::uint8_t>(weight[0] + weight[1] + weight[2] + weight[3]);
        if (sum != 255) weight[0] = static_cast<std::uint8_t>(weight[0] + static_cast<std::uint8_t>(255 - sum));
    }
}

// Packs the CPU streams and uploads them into the existing vertex range. The result is 0 in every
// case, also when there is no range, no vertex or no ready device.
int qv_Model_FillVertexBuffer(QV::ModelGeometry* geometry) {
    if (!geometry || geometry->vertexBuffer.IsEmpty()) return 0;
    const std::uint32_t size = qv_VertexFormat_GetStride(geometry->vertexFormat) * geometry->VertexCount();
    if (size == 0) return 0;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return 0;
    // Packed in the calling thread's scratch memory, zeroed first: slots the layout leaves unwritten
    // never carry stale bytes to the GPU.
    QV::CScratchBuffer scratch(size);
    if (!scratch.Data()) return 0;
    std::memset(scratch.Data(), 0, size);
    qv_Model_WritePackedVertices(scratch.Data(), *geometry, geometry->VertexCount());
    Upload(use->GetRenderDevice(), geometry->vertexBuffer.handle, scratch.Data(), size);
    return 0;
}

// Makes the vertex buffer and the index buffers of every part again from the CPU data. False means
// that nothing was replaced; true does not promise that each index buffer could be made.
bool qv_Model_CreateVertexBuffer(QV::Model* model) {
    if (!model || !model->geometry) return false;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return false;
    QV::Graphics::RenderDevice* device = use->GetRenderDevice();
    QV::ModelGeometry& g = *model->geometry;
    const std::uint32_t stride = qv_VertexFormat_GetStride(g.vertexFormat);
    QV::Graphics::PooledVertexBuffer fresh = device->CreateVertexBuffer(stride, g.VertexCount(), g.vertexFormat, ModelName(model));
    // The new buffer is obtained before the old one is touched, so a failure leaves the geometry
    // drawing with what it had.
    if (fresh.IsEmpty()) return false;
    // The old size has to come off before Reset, after which Bytes() reports the new buffer.
    g.gpuBytes -= std::min(g.gpuBytes, g.vertexBuffer.Bytes());
    g.vertexBuffer.Reset(fresh);
    g.gpuBytes += g.vertexBuffer.Bytes();
    qv_Model_FillVertexBuffer(&g);
    for (QV::ModelPart& part : g.parts) {
        // The release is an argument, so it runs before the body of RemakeIndexRange: the old
        // range is back in the pool before a new one is requested. The first range belongs to the
        // strip, the second to the list.
        RemakeIndexRange(device, g, part.renderItem.first, part.strip.indices, ModelName(model),
                         qv_ModelGeometryEntry_ReleaseFirstIndexBuffer(part, device));
        RemakeIndexRange(device, g, part.renderItem.second, part.list.indices, ModelName(model),
                         qv_ModelGeometryEntry_ReleaseSecondIndexBuffer(part, device));
    }
    return true;
}

// Returns the bytes freed without touching gpuBytes, which is left to the caller.
std::uint32_t qv_ModelGeometryEntry_ReleaseFirstIndexBuffer(QV::ModelPart& entry, QV::Graphics::RenderDevice* device) {
    return ReleaseIndexRange(entry.renderItem.first, device);
}

std::uint32_t qv_ModelGeometryEntry_ReleaseSecondIndexBuffer(QV::ModelPart& entry, QV::Graphics::RenderDevice* device) {
    return ReleaseIndexRange(entry.renderItem.second, device);
}

// Makes sure the vertex range is large enough for the current format and vertex count. A new range
// is not filled, so qv_Model_FillVertexBuffer has to follow.
int qv_Model_EnsureVertexBuffer(QV::ModelGeometry* geometry, const char* name) {
    if (!geometry) return 0;
    QV::ModelGeometry& g = *geometry;
    // Computed in 64 bits, as the product can pass 32: a stride of 64 with 100,000,000 vertices
    // needs 6,400,000,000 bytes.
    const std::uint64_t needed = static_cast<std::uint64_t>(qv_VertexFormat_GetStride(g.vertexFormat)) * g.VertexCount();
    const std::uint32_t current = g.vertexBuffer.Bytes();
    // A larger range is kept, so a geometry that shrinks does not reallocate.
    if (current >= needed) return 0;
    qvGraphicsLockScope lock;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->IsDeviceReady()) return 0;
    // Unlike in qv_Model_CreateVertexBuffer, the old range goes back first, so its space can serve
    // the new request; if that request fails, the geometry has no vertex buffer.
    if (!g.vertexBuffer.IsEmpty()) {
        g.gpuBytes -= std::min(g.gpuBytes, current);
        g.vertexBuffer.Return();
    }
    g.vertexBuffer.Reset(use->GetRenderDevice()->CreateVertexBuffer(qv_VertexFormat_GetStride(g.vertexFormat),
                                                                     g.VertexCount(), g.vertexFormat, name ? name : "unknown"));
    g.gpuBytes += g.vertexBuffer.Bytes();
    return 0;
}

int qv_Model_CreateRenderBuffers(QV::Model* model) {
    if (!model || !model->geometry) return 0;
    if (model->pendingVertices) {
        // The model's vertices reach the GPU through its pending vertex bytes: the next view uploads them.
        model->modelFlags2 |= QV::kModelFlag2_VerticesDirty;
        return 0;
    }
    QV::ModelGeometry& g = *model->geometry;
    // The size is settled before the fill, which writes only into a range that already exists.
    qv_Model_EnsureVertexBuffer(&g, ModelName(model));
    return qv_Model_FillVertexBuffer(&g);
}

// A count of 0 or more replaces just the blend count; a negative one resets all the counts to the
// model's own format, or to the default when that is 0. Returns true when the format changed, and
// then the GPU buffer still has to be rebuilt by the caller.
bool qv_Model_SetVertexComponents(QV::Model* model, int pairedCount) {
    if (!model || !model->geometry) return false;
    QV::ModelGeometry& g = *model->geometry;
    std::uint32_t format = g.vertexFormat;
    if (pairedCount >= 0) {
        // The count sits in bits 4 to 6, so 3 becomes 0x30. Values above 7 lose their high bits.
        format = (format & ~kQvVertexComponentPaired) | ((static_cast<std::uint32_t>(pairedCount) << 4) & kQvVertexComponentPaired);
    } else {
        const std::uint32_t source = model->vertexFormat;
        const std::uint32_t defaults = source ? (source & ~0x100u) | 0x80u : QV::kModelDefaultVertexFormat;
        format = (format & ~kQvVertexComponentCounts) | (defaults & kQvVertexComponentCounts);
    }
    // With equal counts nothing is touched, and the streams are not grown either.
    if ((format & kQvVertexComponentCounts) == (g.vertexFormat & kQvVertexComponentCounts)) return false;
    // Every stream the new counts name exists for every vertex before the format says so.
    const std::size_t vertices = g.VertexCount();
    // New slots start at zero; qv_Model_RefreshRenderData fills them from the skeleton straight
    // afterwards.
    if (qv_VertexFormat_Blend(format) && g.blendIndices.size() < vertices * kQvBlendSlots) {
        g.blendIndices.resize(vertices * kQvBlendSlots, 0);
        g.blendWeights.resize(vertices * kQvBlendSlots, 0);
    }
    // Starts at 1 because the first position stream is the geometry's own data and is not padded
    // here.
    for (std::uint32_t i = 1; i < qv_VertexFormat_Positions(format); ++i) GrowStream(g.PositionStream(i), vertices, qvV3{});
    for (std::uint32_t i = 0; i < qv_VertexFormat_Frame(format); ++i) GrowStream(g.FrameStream(i), vertices, qvV3{});
    // Padded with the same opaque white that the packing writes for a missing colour.
    for (std::uint32_t i = 0; i < qv_VertexFormat_Colours(format); ++i) GrowStream(g.ColourStream(i), vertices, 0xFFFFFFFFu);
    for (std::uint32_t i = 0; i < qv_VertexFormat_TexCoordSets(format); ++i) GrowStream(g.TexCoordStream(i), vertices, qvV2{});
    g.vertexFormat = format;
    qv_Model_UpdateVertexFormat(g);
    return true;
}

// The order matters: the format decides the blend layout, the weight bytes must be ready before
// packing, and the buffers come last because they pack both. The busy flag covers the whole
// sequence and is cleared only when the buffers report 0.
void qv_Model_RefreshRenderData(QV::Model* model) {
    if (!model || !model->geometry || !model->geometry->skeleton) return;
    QV::ModelGeometry& g = *model->geometry;
    g.flags |= QV::kModelGeometry_Busy;
    // The result is ignored, since the weights are quantised again even when the format stays the
    // same.
    qv_Model_SetVertexComponents(model, std::clamp<int>(g.skeleton->slotsPerVertex, 0, kQvBlendSlots));
    qv_Model_QuantiseBlendWeights(model);
    if (qv_Model_CreateRenderBuffers(model) == 0) g.flags &= ~QV::kModelGeometry_Busy;
    // The skeleton keeps no pointer into the position stream that a rebuild could leave dangling: it holds its
    // own copies (rest and bind positions), so there is no reference to repoint here.
}

// Merges each part's strip and list into one triangle list, rebased to the lowest vertex it uses
// so that 16-bit indices suffice. Parts without a strip keep their list unchanged.
void qv_Model_BuildIndexLists(QV::Model* model) {
    if (!model || !model->geometry) return;
    QV::ModelGeometry& g = *model->geometry;
    qv_Progress_PushSection(static_cast<std::uint32_t>(2 * g.parts.size()));
    for (std::size_t p = 0; p < g.parts.size(); ++p) {
        QV::ModelPart& part = g.parts[p];
        if (part.strip.indices.empty()) {
            qv_Progress_Step();
            continue;
        }
        std::vector<std::uint32_t> triangles;
        // Upper bound: a strip of n indices yields at most n - 2 triangles of three indices each.
        triangles.reserve(part.list.indices.size() + 3 * part.strip.indices.size());
        // Has to come before the list is cleared, as the triangles are gathered from the part
        // itself.
        qv_Model_PartToTriangles(part, triangles);
        part.list.indices.clear();
        part.list.baseVertex = 0;
        part.list.vertexSpan = 0;
        if (!triangles.empty()) {
            // A part using vertices 70000 to 70299 gets base 70000 and span 300, and vertex 70005
            // is stored as index 5.
            const auto [low, high] = std::minmax_element(triangles.begin(), triangles.end());
            const std::uint32_t lowest = *low;
            const std::uint32_t highest = *high - lowest;
            // The variable holds the largest rebased index, so a span of exactly 65536 vertices
            // still fits.
            if (highest >= kQvIndexLimit) {
                // 16-bit indices would wrap onto the wrong vertices: the part draws nothing instead.
                qv_Log("Model '%s': part %u spans %u vertices, more than 16-bit indices reach; the part is not drawn",
                       ModelName(model), static_cast<unsigned>(p), highest + 1);
            } else {
                part.list.indices.reserve(triangles.size());
                for (std::uint32_t index : triangles) part.list.indices.push_back(static_cast<std::uint16_t>(index - lowest));
                part.list.baseVertex = lowest;
                part.list.vertexSpan = highest + 1;
            }
        }
        // Uploads the new list by remaking the vertex buffer and the index buffers of all parts,
        // not only this one.
        qv_Model_CreateVertexBuffer(model);
        qv_Progress_Step();
    }
    qv_Progress_PopSection();
}

// Gives up the GPU side only. The CPU streams and index lists stay, so the buffers can be made
// again from them.
void qv_Model_FreeRenderBuffers(QV::ModelGeometry* geometry) {
    if (!geometry) return;
    for (QV::ModelPart& part : geometry->parts) {
        part.renderItem.Release();
    }
    geometry->vertexBuffer.Return();
    geometry->gpuBytes = 0;
}

// Fills the shared hook table through which model code reaches these functions. Callers such as
// qv_ModelGeometry_Copy test a hook for null first, so models can be handled before this has run.
void qv_ModelRenderBuffers_Install() {
    qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
    hooks.buildRenderData = qv_Model_BuildBatches;
    hooks.rebuildSkinBinding = qv_Model_RebuildSkinData;
    hooks.createRenderBuffers = qv_Model_CreateRenderBuffers;
    hooks.refreshRenderData = RefreshHook;
    hooks.createVertexBuffer = qv_Model_CreateVertexBuffer;
    hooks.updateVertexBuffer = UploadPendingVertices;
    qv_Model_SetRenderBufferBuilder(qv_Model_CreateRenderBuffers);
}

// Each hook is cleared only while it still points to the function installed here, so a replacement
// set by other code survives.
void qv_ModelRenderBuffers_Uninstall() {
    qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
    if (hooks.buildRenderData == qv_Model_BuildBatches) hooks.buildRenderData = nullptr;
    if (hooks.rebuildSkinBinding == qv_Model_RebuildSkinData) hooks.rebuildSkinBinding = nullptr;
    if (hooks.createRenderBuffers == qv_Model_CreateRenderBuffers) hooks.createRenderBuffers = nullptr;
    if (hooks.refreshRenderData == RefreshHook) hooks.refreshRenderData = nullptr;
    if (hooks.createVertexBuffer == qv_Model_CreateVertexBuffer) hooks.createVertexBuffer = nullptr;
    if (hooks.updateVertexBuffer == UploadPendingVertices) hooks.updateVertexBuffer = nullptr;
    if (qv_Model_GetRenderBufferBuilder() == qv_Model_CreateRenderBuffers) qv_Model_SetRenderBufferBuilder(nullptr);
}

// Registered separately from the hook table: qv_ModelRenderBuffers_Install does not do it.
void qv_ModelRenderBuffers_InstallDeferredCreator() { qv_Graphics_SetVertexBufferCreator(CreateQueuedVertexBuffer); }
