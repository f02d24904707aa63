// The command processor: cached state setters, uncached operations, stage bindings and pass application.
#include "engine/graphics/device/qv_CommandProcessor.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine/graphics/device/qv_BufferPool.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GpuBuffer.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_VertexLayoutRegistry.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_Formats.h"

namespace QV::Graphics {

namespace {

// Transparent black, used by the clear calls when the caller passes no colour.
constexpr float kNoColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// Sent with each blend state. It only affects states whose blend operations read the blend factor,
// and ones leave their colours unscaled.
constexpr float kBlendFactor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// The sample mask with every bit set, so no sample of a multisampled target is masked out.
constexpr std::uint32_t kAllSamples = 0xFFFFFFFFu;
constexpr std::uint32_t kCubeFaces = 6;

// An empty holder gives a null view, which unbinds the register on the device.
qvD3D11ShaderResourceView* ViewOf(GpuResource* holder) { return holder ? holder->GetView() : nullptr; }

// A range [first, first + count) cut at limit; false (with a log line) when first is already past it.
bool CutRange(std::uint32_t first, std::uint32_t& count, std::uint32_t limit, const char* what) {
    // This test comes first so that limit - first below cannot wrap around. A count of 0 is an
    // ordinary empty request and returns false without a log line.
    if (first >= limit) {
        if (count) qv_Log("command processor: %s register %u is past the stage's %u, dropped\n", what, first, limit);
        return false;
    }
    // Keeps the part that fits. With first 14, count 4 and limit 16, count becomes 2 and registers
    // 14 and 15 are still set. The caller sees the reduced count, because count is a reference.
    count = std::min(count, limit - first);
    return count > 0;
}

}  // namespace

// ---- Platform part ------------------------------------------------------------------------------------

PD_CommandProcessor::PD_CommandProcessor(qvD3D11DeviceContext* context) : m_context(context) {
    // Holds one reference on the context for the processor's lifetime. A null context is accepted,
    // and the methods test for it before they use it.
    if (m_context) m_context->AddRef();
}

// Runs after ~CommandProcessor, so the cached index buffer reference has already gone. ClearState
// makes the context let go of whatever is still bound to it. The lock is taken after that and
// covers the Release of the context, and it is freed when the destructor returns.
PD_CommandProcessor::~PD_CommandProcessor() {
    if (!m_context) return;
    m_context->ClearState();
    qvGraphicsLockScope lock;
    m_context->Release();
}

// ---- Construction and reset ---------------------------------------------------------------------------

CommandProcessor::CommandProcessor(qvD3D11DeviceContext* context) : PD_CommandProcessor(context) { Reset(); }

// The index buffer is the one cached binding that carries a reference of its own. The other cached
// pointers are borrowed and need no release.
CommandProcessor::~CommandProcessor() { ReleaseIndexBuffer(); }

// Drops the cached reference and puts the cached slice back to empty. The device is not told, so a
// caller that wants the buffer unbound there must send that itself, as SetIndexBuffer does with
// its new binding.
void CommandProcessor::ReleaseIndexBuffer() {
    if (m_indexBuffer) m_indexBuffer->Release();
    m_indexBuffer = nullptr;
    m_indexOffset = 0;
    m_indexCount = 0;
    m_index16 = false;
}

// Brings the cached record back to its starting values without any call on the context. It also
// gives the pointers their first values, since the constructor calls it. The pixel shader table
// set by SetPixelShaderTable is not touched.
void CommandProcessor::Reset() {
    std::fill(std::begin(m_targets), std::end(m_targets), nullptr);
    m_depth = nullptr;
    for (auto& stage : m_resources) std::fill(std::begin(stage), std::end(stage), nullptr);
    for (auto& stage : m_samplers) std::fill(std::begin(stage), std::end(stage), nullptr);
    // On the constructor's call this relies on m_indexBuffer already being null from its
    // declaration, because a non-null pointer is released here.
    ReleaseIndexBuffer();
    m_topology = kQvTopologyUnknown;
    // The cached format is compared as a signed 64-bit value, so -1 cannot equal any 32-bit format
    // and the first SetInputLayout goes through.
    m_inputLayoutFormat = -1;
    m_rasterizerState = nullptr;
    m_blendState = nullptr;
    m_blendTag = 0;
    // Null is a valid blend state (the device's default), so a null pointer cannot mean "nothing
    // set yet". This flag makes the first SetBlendState go through even when it asks for null with
    // tag 0.
    m_blendKnown = false;
    m_depthStencilState = nullptr;
    m_stencilRef = 0;
    m_vertexShader = nullptr;
    m_geometryShader = nullptr;
    m_pixelShader = nullptr;
    m_stateTag = 0;
}

// ---- Cached state -------------------------------------------------------------------------------------

void CommandProcessor::SetRenderTargets(std::uint32_t count, qvD3D11RenderTargetView* const* views, DepthStencil* depth) {
    // Without a context this returns before the cache changes, unlike the state setters below,
    // which record the value and skip only the device call.
    if (count > kQvMaxRenderTargets || !m_context) return;
    // A target still bound as an input would read what it writes: every vertex and pixel input goes.
    static qvD3D11ShaderResourceView* const kNullViews[kQvShaderResourceSlots] = {};
    // The inputs are unbound before the new targets are bound, and this happens even when the
    // targets turn out to be unchanged. Callers therefore bind their vertex and pixel textures
    // after setting the targets, not before.
    m_context->VSSetShaderResources(0, kQvShaderResourceSlots, kNullViews);
    m_context->PSSetShaderResources(0, kQvShaderResourceSlots, kNullViews);
    // The cached rows are cleared along with the device's. If they kept the old holders, a later
    // SetResources with the same holders would see no change and leave the registers empty.
    std::fill(std::begin(m_resources[kQvD3D11StageVertex]), std::end(m_resources[kQvD3D11StageVertex]), nullptr);
    std::fill(std::begin(m_resources[kQvD3D11StagePixel]), std::end(m_resources[kQvD3D11StagePixel]), nullptr);
    // The depth part is compared by its holder, the colour targets by their views.
    bool changed = depth != m_depth;
    for (std::uint32_t i = 0; i < kQvMaxRenderTargets; ++i) {
        // Slots from count upwards are recorded as null, so going from three targets to one clears
        // slots 1 and 2 of the record and counts as a change. A null views array stands for null
        // in every slot.
        qvD3D11RenderTargetView* view = i < count && views ? views[i] : nullptr;
        changed = changed || view != m_targets[i];
        m_targets[i] = view;
    }
    m_depth = depth;
    // m_targets has been filled by now and serves as the view array, so the device receives
    // exactly what the cache records. A null depth holder binds no depth view.
    if (changed) m_context->OMSetRenderTargets(count, m_targets, depth ? depth->GetDepthView() : nullptr);
}

// Looks up one view per image, the same viewIndex for all of them, and passes the result to
// SetRenderTargets. A null image leaves its slot empty without moving the later ones, so images
// keep their target numbers.
void CommandProcessor::SetRenderTargetImages(std::uint32_t count, GpuResource* const* images, DepthStencil* depth,
                                             std::uint32_t viewIndex) {
    // Checked here as well as in SetRenderTargets, because the local array below has room for
    // kQvMaxRenderTargets views and is filled before that call.
    if (count > kQvMaxRenderTargets) return;
    qvD3D11RenderTargetView* views[kQvMaxRenderTargets] = {};
    for (std::uint32_t i = 0; i < count && images; ++i)
        if (images[i]) views[i] = images[i]->GetRenderTargetView(viewIndex);
    SetRenderTargets(count, views, depth);
}

// The tag is part of the cache key but is not sent to the device. Pass::Apply passes its alphaRef
// here, so two passes that share a blend state but differ in alphaRef each cause a device call.
void CommandProcessor::SetBlendState(qvD3D11BlendState* state, std::uint32_t tag) {
    if (m_blendKnown && state == m_blendState && tag == m_blendTag) return;
    m_blendKnown = true;
    m_blendState = state;
    m_blendTag = tag;
    if (m_context) m_context->OMSetBlendState(state, kBlendFactor, kAllSamples);
}

void CommandProcessor::SetDepthStencilState(qvD3D11DepthStencilState* state, std::uint32_t stencilRef) {
    // Null sends nothing: the device keeps the state it has, and only the cached pointer is
    // forgotten. The next non-null state is then sent even if it is the one that was set before.
    if (!state) {
        m_depthStencilState = nullptr;
        return;
    }
    // The reference value belongs to the key, since the device takes state and reference in one
    // call. The same state with reference 2 after reference 1 must be sent again.
    if (state == m_depthStencilState && stencilRef == m_stencilRef) return;
    m_depthStencilState = state;
    m_stencilRef = stencilRef;
    if (m_context) m_context->OMSetDepthStencilState(state, stencilRef);
}

// This and the three shader setters below follow one pattern: compare with the cached pointer,
// record the new one, then call the device. The pointers are borrowed, so the objects have to stay
// alive while they are cached or bound by address.
void CommandProcessor::SetRasterizerState(qvD3D11RasterizerState* state) {
    if (state == m_rasterizerState) return;
    m_rasterizerState = state;
    if (m_context) m_context->RSSetState(state);
}

void CommandProcessor::SetVertexShader(qvD3D11VertexShader* shader) {
    if (shader == m_vertexShader) return;
    m_vertexShader = shader;
    if (m_context) m_context->VSSetShader(shader);
}

void CommandProcessor::SetGeometryShader(qvD3D11GeometryShader* shader) {
    if (shader == m_geometryShader) return;
    m_geometryShader = shader;
    if (m_context) m_context->GSSetShader(shader);
}

void CommandProcessor::SetPixelShader(qvD3D11PixelShader* shader) {
    if (shader == m_pixelShader) return;
    m_pixelShader = shader;
    if (m_context) m_context->PSSetShader(shader);
}

// Keeps the caller's pointer without copying the table, so the table must outlive its use by
// SetPixelShaderByIndex. The bound shader does not change until that method is called. A null
// table gets a count of 0, which makes every index select no shader.
void CommandProcessor::SetPixelShaderTable(qvD3D11PixelShader* const* table, std::uint32_t count) {
    m_pixelShaderTable = table;
    m_pixelShaderCount = table ? count : 0;
}

void CommandProcessor::SetPixelShaderByIndex(std::uint32_t index) {
    // An index past the table is an empty holder: no shader.
    SetPixelShader(index < m_pixelShaderCount ? m_pixelShaderTable[index] : nullptr);
}

void CommandProcessor::SetPrimitiveTopology(std::uint32_t topology) {
    if (static_cast<std::int32_t>(topology) == m_topology) return;
    m_topology = static_cast<std::int32_t>(topology);
    if (m_context) m_context->IASetPrimitiveTopology(topology);
}

// Takes a vertex format rather than a layout object. The registry turns the format into a layout
// only when the format differs from the cached one, so repeated draws with one format skip the
// lookup.
void CommandProcessor::SetInputLayout(std::uint32_t format) {
    if (static_cast<std::int64_t>(format) == m_inputLayoutFormat) return;
    m_inputLayoutFormat = format;
    VertexLayoutRegistry* layouts = qv_VertexLayoutRegistry_Get();
    if (m_context) m_context->IASetInputLayout(layouts ? layouts->FindInputLayout(format) : nullptr);
}

void CommandProcessor::SetIndexBuffer(const GpuBufferSlice& holder, bool thirtyTwoBit) {
    // The full slice and the index width form the key. Two slices of one pooled block share the
    // buffer and differ in offset, so comparing the buffer alone would leave the earlier slice
    // bound.
    if (holder.buffer == m_indexBuffer && holder.offset == m_indexOffset && holder.count == m_indexCount &&
        m_index16 == !thirtyTwoBit)
        return;
    // The new reference is taken before the old one is dropped. When both slices lie in the same
    // buffer, its count cannot fall to zero in between. Holding a reference also means the cached
    // address cannot be reused by another buffer while it serves for comparison.
    if (holder.buffer) holder.buffer->AddRef();
    ReleaseIndexBuffer();
    m_indexBuffer = holder.buffer;
    m_indexOffset = holder.offset;
    m_indexCount = holder.count;
    // Set after ReleaseIndexBuffer, which puts all four cached fields back to empty values.
    m_index16 = !thirtyTwoBit;
    if (m_context)
        m_context->IASetIndexBuffer(holder.buffer, thirtyTwoBit ? QVDXGI_FORMAT_R32_UINT : QVDXGI_FORMAT_R16_UINT,
                                    holder.offset);
}

// ---- Uncached operations ------------------------------------------------------------------------------

void CommandProcessor::SetViewport(float x, float y, float width, float height) {
    // Viewport and scissor rectangle are set together so that they cover the same area. The
    // scissor takes whole pixels by truncation: x 10.5 with width 100 gives left 10 and right 110.
    // Neither value is cached, so every call reaches the device.
    DirectSetViewport(x, y, width, height);
    DirectSetScissor(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(x + width),
                     static_cast<std::int32_t>(y + height));
}

// Returns false only when count exceeds the vertex buffer slots. A count of 0 or a missing context
// returns true with nothing bound.
bool CommandProcessor::SetVertexBuffers(std::uint32_t count, const PooledVertexBuffer* const* holders) {
    if (count > kQvVertexBufferSlots) return false;
    if (!m_context || count == 0) return true;
    qvD3D11Buffer* buffers[kQvVertexBufferSlots] = {};
    std::uint32_t strides[kQvVertexBufferSlots] = {};
    std::uint32_t offsets[kQvVertexBufferSlots] = {};
    // Slots without a holder stay null with stride and offset 0, which unbinds them. The stride is
    // the slice's element size, and the offset is where the slice starts within its pooled block.
    for (std::uint32_t i = 0; i < count && holders; ++i) {
        if (!holders[i]) continue;
        buffers[i] = holders[i]->buffer;
        strides[i] = holders[i]->elementSize;
        offsets[i] = holders[i]->offset;
    }
    m_context->IASetVertexBuffers(0, count, buffers, strides, offsets);
    return true;
}

// Replaces the contents of a constant buffer. The discard mapping gives fresh memory, so bytes
// beyond size are undefined afterwards, and callers should write everything the shader reads. The
// buffer must have been created for dynamic CPU writes, or Map fails and this returns false.
bool CommandProcessor::UpdateBuffer(const ConstantBuffer& handle, const void* data, std::uint32_t size) const {
    if (!handle.buffer || !m_context) return false;
    // More bytes than the holder holds would run past the buffer: refused before anything is mapped.
    if (size > handle.size || (size > 0 && !data)) return false;
    qvD3D11MappedSubresource mapped{};
    if (m_context->Map(handle.buffer, 0, QVD3D11_MAP_WRITE_DISCARD, 0, &mapped) != QV_S_OK) return false;
    qvD3D11BufferDesc desc{};
    handle.buffer->GetDesc(&desc);
    // The copy is also limited by the buffer's real width, in case the size recorded in the handle
    // is larger. A size of 0 copies nothing but still discards the old contents.
    if (size > 0) std::memcpy(mapped.pData, data, std::min(size, desc.ByteWidth));
    m_context->Unmap(handle.buffer, 0);
    return true;
}

void CommandProcessor::UpdateBufferRange(qvD3D11Buffer* buffer, std::uint32_t offset, const void* data,
                                         std::uint32_t size) const {
    if (!buffer || !m_context || !data) return;
    // For a buffer the box counts bytes along x, and the other two axes must span 0 to 1 or the
    // box would be empty. Offset 256 with size 64 gives left 256 and right 320. Unlike a discard
    // mapping, this leaves the bytes outside the range as they were, which shared pool blocks
    // depend on.
    const qvD3D11Box box{offset, 0, 0, offset + size, 1, 1};
    m_context->UpdateSubresource(buffer, 0, &box, data, 0, 0);
}

// A negative viewIndex clears every view of the image, any other value just that one. The result
// is false when there is nothing to clear or a needed view is null.
bool CommandProcessor::ClearRenderTargets(GpuResource* image, const float* colour, std::int32_t viewIndex) {
    if (!image || !m_context) return false;
    const std::size_t views = image->GetRenderTargetViewCount();
    if (views == 0) return false;
    const float* value = colour ? colour : kNoColour;
    if (viewIndex >= 0) {
        qvD3D11RenderTargetView* view = image->GetRenderTargetView(static_cast<std::size_t>(viewIndex));
        if (!view) return false;
        m_context->ClearRenderTargetView(view, value);
        return true;
    }
    // All views are checked before the first clear, so a missing view makes the call fail with no
    // part of the image cleared.
    for (std::size_t i = 0; i < views; ++i)
        if (!image->GetRenderTargetView(i)) return false;
    for (std::size_t i = 0; i < views; ++i) m_context->ClearRenderTargetView(image->GetRenderTargetView(i), value);
    return true;
}

// Works from the cached targets, so it clears what SetRenderTargets last recorded. Targets bound
// through DirectSetRenderTargets are not seen here.
void CommandProcessor::ClearBoundRenderTargets(const float colour[4]) {
    if (!m_context) return;
    for (qvD3D11RenderTargetView* view : m_targets)
        if (view) m_context->ClearRenderTargetView(view, colour ? colour : kNoColour);
}

void CommandProcessor::ClearDepthStencil(DepthStencil* depth, float depthValue, std::uint8_t stencil) {
    if (depth) DirectClearDepthStencil(depth->GetDepthView(), depthValue, stencil);
}

// Searches every stage and register, since one resource may be bound in several places, and clears
// each match through SetOneResource so that cache and device change together. Bindings made by the
// Force methods are not in the cache and are not found.
void CommandProcessor::UnbindResource(GpuResource* holder) {
    if (!holder || !m_context) return;
    for (std::uint32_t reg = 0; reg < kQvShaderResourceSlots; ++reg)
        for (std::uint32_t stage = 0; stage < kQvD3D11StageCount; ++stage)
            if (m_resources[stage][reg] == holder) SetOneResource(stage, reg, nullptr);
}

// Forgets the image's views in the cached record without calling the device. It has to run while
// the image still has those views, because they are matched by address. Otherwise a later view
// created at the same address could pass for the one already bound, and SetRenderTargets would
// skip it.
void CommandProcessor::ForgetRenderTargetsOf(GpuResource* image) {
    if (!image) return;
    const std::size_t views = image->GetRenderTargetViewCount();
    // The loop variable is a reference to the cached pointer, so assigning null changes m_targets
    // itself. Testing cached in the inner loop ends the search once the slot is cleared.
    for (qvD3D11RenderTargetView*& cached : m_targets)
        for (std::size_t i = 0; cached && i < views; ++i)
            if (cached == image->GetRenderTargetView(i)) cached = nullptr;
}

void CommandProcessor::CopyImageRegion(GpuResource* destination, GpuResource* source,
                                       const ImageAddress& destinationAddress, const ImageAddress& sourceAddress) {
    if (!destination || !source || !m_context) return;
    qvD3D11Texture2D* to = destination->GetTargetTexture();
    qvD3D11Texture2D* from = source->GetTargetTexture();
    if (!to || !from) return;
    qvD3D11Texture2DDesc toDesc{};
    qvD3D11Texture2DDesc fromDesc{};
    to->GetDesc(&toDesc);
    from->GetDesc(&fromDesc);
    // A cube array stores six slices per cube, so face 2 of cube 1 is slice 2 + 6 * 1 = 8. With 10
    // mip levels, mip 1 of that slice is subresource 1 + 8 * 10 = 81. For other textures the index
    // is the slice and the face is ignored.
    const auto subresource = [](const qvD3D11Texture2DDesc& desc, const ImageAddress& address) {
        const bool cube = (desc.MiscFlags & QVD3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
        const std::uint32_t slice = cube ? address.face + kCubeFaces * address.index : address.index;
        return qvD3D11_CalcSubresource(address.mip, slice, desc.MipLevels);
    };
    // The side of a mip level, at least 1: a side of 256 at mip 3 is 32, and a side of 4 at mip 3
    // shifts to 0 and is raised to 1.
    const auto side = [](std::uint32_t size, std::uint32_t mip) { return std::max<std::uint32_t>(size >> mip, 1); };
    // The box starts at the top left corner and takes the smaller side on each axis, so it fits
    // both mip levels. Mip 1 of a 512 wide source copied to mip 0 of a 256 wide destination gives
    // min(256, 256) = 256. There is no scaling.
    const qvD3D11Box box{0,
                         0,
                         0,
                         std::min(side(toDesc.Width, destinationAddress.mip), side(fromDesc.Width, sourceAddress.mip)),
                         std::min(side(toDesc.Height, destinationAddress.mip), side(fromDesc.Height, sourceAddress.mip)),
                         1};
    m_context->CopySubresourceRegion(to, subresource(toDesc, destinationAddress), 0, 0, 0, from,
                                     subresource(fromDesc, sourceAddress), &box);
}

void CommandProcessor::Draw(std::uint32_t vertexCount, std::uint32_t firstVertex) {
    if (m_context) m_context->Draw(vertexCount, firstVertex);
}

// True when the region starts at the origin and its extent equals the image's size. The extents
// are narrowed to 16 bits to match the type of the sizes.
bool qv_CopyRegion_CoversImage(const qvD3D11Box& region, std::uint16_t width, std::uint16_t height) {
    return region.left == 0 && region.top == 0 && static_cast<std::uint16_t>(region.right - region.left) == width &&
           static_cast<std::uint16_t>(region.bottom - region.top) == height;
}

// Both regions must cover their images and also agree with each other, including front and back. A
// full 256 x 256 source and a full 128 x 128 destination each cover their image, yet the result is
// false because their right edges differ.
bool qv_CopyRegion_IsWholeImageCopy(const qvD3D11Box& source, std::uint16_t sourceWidth, std::uint16_t sourceHeight,
                                    const qvD3D11Box& destination, std::uint16_t destinationWidth,
                                    std::uint16_t destinationHeight) {
    return qv_CopyRegion_CoversImage(source, sourceWidth, sourceHeight) &&
           qv_CopyRegion_CoversImage(destination, destinationWidth, destinationHeight) &&
           source.front == destination.front && source.right == destination.right &&
           source.bottom == destination.bottom && source.back == destination.back;
}

// Turns a primitive count into a vertex count. Four triangles need 12 vertices as a list but 6 as
// a strip, where each triangle after the first adds one vertex. A topology not listed gives 0, so
// DrawPrimitives then draws no vertices.
std::uint32_t qv_Primitives_VertexCount(std::uint32_t topology, std::uint32_t count) {
    switch (topology) {
        case kQvTopologyPointList: return count;
        case kQvTopologyLineList: return count * 2;
        case kQvTopologyLineStrip: return count + 1;
        case kQvTopologyTriangleList: return count * 3;
        case kQvTopologyTriangleStrip: return count + 2;
        default: return 0;
    }
}

void CommandProcessor::DrawPrimitives(const qvDynamicVertexRange* range, std::uint32_t topology, std::uint32_t count,
                                      std::uint32_t startVertex) {
    // The empty count is caught here because the strip formulas would turn 0 primitives into 1 or
    // 2 vertices.
    if (!range || count == 0) return;
    SetInputLayout(range->format);
    auto* buffer = dynamic_cast<GpuBuffer*>(range->buffer);
    // The range's buffer is reached through its base type. If it is null or not a GpuBuffer, a
    // null stream is bound to slot 0.
    qvD3D11Buffer* stream = buffer ? buffer->GetBuffer() : nullptr;
    const std::uint32_t stride = range->stride;
    const std::uint32_t offset = range->offset;
    // Slot 0 is set on every call without a cache, as the range's offset may change from draw to
    // draw. The layout and topology around it go through the cached setters.
    if (m_context) m_context->IASetVertexBuffers(0, 1, &stream, &stride, &offset);
    SetPrimitiveTopology(topology);
    Draw(qv_Primitives_VertexCount(topology, count), startVertex);
}

void CommandProcessor::DrawIndexed(std::uint32_t indexCount, std::uint32_t firstIndex, std::int32_t baseVertex) {
    if (m_context) m_context->DrawIndexed(indexCount, firstIndex, baseVertex);
}

void CommandProcessor::DrawIndexedInstanced(std::uint32_t indexCountPerInstance, std::uint32_t instanceCount,
                                            std::uint32_t firstIndex, std::int32_t baseVertex,
                                            std::uint32_t firstInstance) {
    if (m_context) m_context->DrawIndexedInstanced(indexCountPerInstance, instanceCount, firstIndex, baseVertex, firstInstance);
}

void* CommandProcessor::Map(qvD3D11Buffer* buffer) {
    // The calling thread must already hold the graphics-device lock. Map does not take it itself,
    // and the lock has to be kept until Unmap, which checks the same thing.
    QV_ASSERT_MSG(qv_Graphics_LockOwner() == std::this_thread::get_id(), "a buffer is mapped without the graphics-device lock");
    if (!buffer || !m_context) return nullptr;
    qvD3D11MappedSubresource mapped{};
    // The earlier contents are discarded, so the caller writes all it needs and reads nothing
    // back. The pointer is valid until Unmap. After a null result nothing is mapped, and Unmap is
    // not to be called.
    if (m_context->Map(buffer, 0, QVD3D11_MAP_WRITE_DISCARD, 0, &mapped) != QV_S_OK) return nullptr;
    return mapped.pData;
}

void CommandProcessor::Unmap(qvD3D11Buffer* buffer) {
    QV_ASSERT_MSG(qv_Graphics_LockOwner() == std::this_thread::get_id(), "a buffer is unmapped without the graphics-device lock");
    if (buffer && m_context) m_context->Unmap(buffer, 0);
}

// ---- Stage bindings -----------------------------------------------------------------------------------

void CommandProcessor::BindViews(std::uint32_t stage, std::uint32_t first, std::uint32_t count,
                                 GpuResource* const* holders) {
    QV_ASSERT_MSG(stage < kQvD3D11StageCount, "a shader stage of the device");
    // Written as a subtraction so that a large count cannot overflow the sum first + count.
    // Callers bring their range within the limit beforehand, with CutRange or a register check.
    QV_ASSERT_MSG(first <= kQvShaderResourceSlots && count <= kQvShaderResourceSlots - first, "a range cut to the stage's registers");
    if (!m_context) return;
    qvD3D11ShaderResourceView* views[kQvShaderResourceSlots];
    // Only the first count entries are filled and sent, the rest of the array stays uninitialised.
    // A null holders array unbinds the whole range.
    for (std::uint32_t i = 0; i < count; ++i) views[i] = holders ? ViewOf(holders[i]) : nullptr;
    m_context->SetShaderResources(stage, first, count, views);
}

void CommandProcessor::SetOneResource(std::uint32_t stage, std::uint32_t reg, GpuResource* holder) {
    QV_ASSERT_MSG(stage < kQvD3D11StageCount, "a shader stage of the device");
    if (reg >= kQvShaderResourceSlots) {
        qv_Log("command processor: shader-resource register %u is past the stage's %u, dropped\n", reg,
               kQvShaderResourceSlots);
        return;
    }
    // The cache compares holders, not views. A holder whose view has been replaced looks unchanged
    // here, and one of the Replace methods sends it again.
    if (m_resources[stage][reg] == holder) return;
    m_resources[stage][reg] = holder;
    // The address of the parameter serves as an array of one holder.
    BindViews(stage, reg, 1, &holder);
}

// The cached form for a run of registers. One differing register is enough to send the whole run
// in one device call, and if all match nothing is sent. A null holders array clears the run.
void CommandProcessor::SetResources(std::uint32_t stage, std::uint32_t first, std::uint32_t count,
                                    GpuResource* const* holders) {
    QV_ASSERT_MSG(stage < kQvD3D11StageCount, "a shader stage of the device");
    if (!CutRange(first, count, kQvShaderResourceSlots, "shader-resource")) return;
    bool changed = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        GpuResource* holder = holders ? holders[i] : nullptr;
        if (m_resources[stage][first + i] != holder) {
            m_resources[stage][first + i] = holder;
            changed = true;
        }
    }
    if (changed) BindViews(stage, first, count, holders);
}

// Updates the cache like SetResources but calls the device whether or not anything differs. This
// brings cache and device back into agreement after a Force method has bound something the cache
// does not know of.
void CommandProcessor::ReplaceResources(std::uint32_t stage, std::uint32_t first, std::uint32_t count,
                                        GpuResource* const* holders) {
    QV_ASSERT_MSG(stage < kQvD3D11StageCount, "a shader stage of the device");
    if (!CutRange(first, count, kQvShaderResourceSlots, "shader-resource")) return;
    for (std::uint32_t i = 0; i < count; ++i) m_resources[stage][first + i] = holders ? holders[i] : nullptr;
    BindViews(stage, first, count, holders);
}

void CommandProcessor::SetVertexShaderResource(std::uint32_t reg, GpuResource* holder) {
    SetOneResource(kQvD3D11StageVertex, reg, holder);
}
void CommandProcessor::SetGeometryShaderResource(std::uint32_t reg, GpuResource* holder) {
    SetOneResource(kQvD3D11StageGeometry, reg, holder);
}
void CommandProcessor::SetPixelShaderResource(std::uint32_t reg, GpuResource* holder) {
    SetOneResource(kQvD3D11StagePixel, reg, holder);
}

void CommandProcessor::SetVertexShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders) {
    SetResources(kQvD3D11StageVertex, first, count, holders);
}
void CommandProcessor::SetGeometryShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders) {
    SetResources(kQvD3D11StageGeometry, first, count, holders);
}
void CommandProcessor::SetPixelShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders) {
    SetResources(kQvD3D11StagePixel, first, count, holders);
}

void CommandProcessor::SetVertexConstantBuffer(std::uint32_t slot, const ConstantBuffer& buffer) {
    QV_ASSERT_MSG(slot < kQvConstantBufferSlots, "a constant-buffer slot of the stage");
    // Constant buffers are not cached, so each call reaches the device. An empty handle passes a
    // null buffer, which unbinds the slot.
    if (m_context) m_context->SetConstantBuffers(kQvD3D11StageVertex, slot, 1, &buffer.buffer);
}

void CommandProcessor::SetPixelConstantBuffer(std::uint32_t slot, const ConstantBuffer& buffer) {
    QV_ASSERT_MSG(slot < kQvConstantBufferSlots, "a constant-buffer slot of the stage");
    if (m_context) m_context->SetConstantBuffers(kQvD3D11StagePixel, slot, 1, &buffer.buffer);
}

void CommandProcessor::ReplacePixelShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders) {
    ReplaceResources(kQvD3D11StagePixel, first, count, holders);
}
void CommandProcessor::ReplaceGeometryShaderResources(std::uint32_t first, std::uint32_t count,
                                                      GpuResource* const* holders) {
    // left out(graphics/render): the flagged form that swaps each holder for the entry at a variant index
    // of its table of alternative holders: the GPU resources are described with no such table, and no
    // caller passes the flag.
    ReplaceResources(kQvD3D11StageGeometry, first, count, holders);
}
void CommandProcessor::ReplaceVertexShaderResources(GpuResource* const* holders) {
    ReplaceResources(kQvD3D11StageVertex, 0, kQvShaderResourceSlots, holders);
}

void CommandProcessor::ForceVertexShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders) {
    // The Force methods bind views without reading or writing the cache. The cache goes on naming
    // the earlier holders, so a later SetResources with those same holders sends nothing and the
    // forced views stay bound. Replace or forced calls are the way to change such registers.
    if (CutRange(first, count, kQvShaderResourceSlots, "shader-resource")) BindViews(kQvD3D11StageVertex, first, count, holders);
}
void CommandProcessor::ForceGeometryShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders) {
    if (CutRange(first, count, kQvShaderResourceSlots, "shader-resource")) BindViews(kQvD3D11StageGeometry, first, count, holders);
}
void CommandProcessor::ForcePixelShaderResources(std::uint32_t first, std::uint32_t count, GpuResource* const* holders) {
    if (CutRange(first, count, kQvShaderResourceSlots, "shader-resource")) BindViews(kQvD3D11StagePixel, first, count, holders);
}

void CommandProcessor::SetSamplers(std::uint32_t stage, std::uint32_t first, std::uint32_t count,
                                   qvD3D11SamplerState* const* samplers) {
    QV_ASSERT_MSG(stage < kQvD3D11StageCount, "a shader stage of the device");
    if (!CutRange(first, count, kQvSamplerSlots, "sampler")) return;
    bool changed = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        qvD3D11SamplerState* sampler = samplers ? samplers[i] : nullptr;
        if (m_samplers[stage][first + i] != sampler) {
            m_samplers[stage][first + i] = sampler;
            changed = true;
        }
    }
    // The array is taken from the cache, which was just updated, because samplers itself may be
    // null. The whole run is sent even if a single sampler differs.
    if (changed && m_context) m_context->SetSamplers(stage, first, count, &m_samplers[stage][first]);
}

void CommandProcessor::SetVertexSamplers(std::uint32_t first, std::uint32_t count, qvD3D11SamplerState* const* samplers) {
    SetSamplers(kQvD3D11StageVertex, first, count, samplers);
}
void CommandProcessor::SetGeometrySamplers(std::uint32_t first, std::uint32_t count, qvD3D11SamplerState* const* samplers) {
    SetSamplers(kQvD3D11StageGeometry, first, count, samplers);
}
void CommandProcessor::SetPixelSamplers(std::uint32_t first, std::uint32_t count, qvD3D11SamplerState* const* samplers) {
    SetSamplers(kQvD3D11StagePixel, first, count, samplers);
}

void CommandProcessor::BindPixelImage(std::uint32_t reg, GpuResource* image) {
    if (reg >= kQvShaderResourceSlots) return;
    // The image chooses the resource that is bound in its place, so the cache holds that resource
    // and not the image. UnbindResource has to be given the same resource to find it.
    SetOneResource(kQvD3D11StagePixel, reg, image ? image->GetBindingResource() : nullptr);
}
void CommandProcessor::BindPixelSampler(std::uint32_t reg, qvD3D11SamplerState* sampler) {
    SetSamplers(kQvD3D11StagePixel, reg, 1, &sampler);
}
void CommandProcessor::ClearPixelShaderResource(std::uint32_t reg) {
    // The register is tested here so that clearing one past the limit does nothing quietly, where
    // SetOneResource would write a log line.
    if (reg < kQvShaderResourceSlots) SetOneResource(kQvD3D11StagePixel, reg, nullptr);
}
void CommandProcessor::ClearVertexShaderResource(std::uint32_t reg) {
    if (reg < kQvShaderResourceSlots) SetOneResource(kQvD3D11StageVertex, reg, nullptr);
}
void CommandProcessor::ClearGeometryShaderResource(std::uint32_t reg) {
    if (reg < kQvShaderResourceSlots) SetOneResource(kQvD3D11StageGeometry, reg, nullptr);
}

namespace {

// Gathers table-addressed values into a register array and the span [lowest, highest] used. Entries
// at or above limit are dropped with a log line: the table came from a shader's reflection.
template <typename Value>
bool GatherRegisters(const std::uint16_t* table, std::uint32_t tableCount, Value* const* values, std::uint32_t valueCount,
                     std::uint32_t limit, Value** registers, std::int32_t& lowest, std::int32_t& highest,
                     const char* what) {
    // The span starts out inverted, lowest at limit and highest at 0, so that it still reads as
    // empty at the end if no entry was accepted.
    lowest = static_cast<std::int32_t>(limit);
    highest = 0;
    // Entry i of the table is the register for value i, so only indices present in both arrays are
    // used. A missing array gives no entries.
    const std::uint32_t n = table && values ? std::min(tableCount, valueCount) : 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Read as signed, so an entry of 0xFFFF becomes -1 and marks a value this stage does not
        // use.
        const auto reg = static_cast<std::int16_t>(table[i]);
        if (reg < 0) continue;
        if (static_cast<std::uint32_t>(reg) >= limit) {
            qv_Log("command processor: %s register %d of a pass is past the stage's %u, dropped\n", what, reg, limit);
            continue;
        }
        lowest = std::min<std::int32_t>(lowest, reg);
        highest = std::max<std::int32_t>(highest, reg);
        // If two entries name one register, the later value wins. A null value still widens the
        // span, so its register is cleared.
        registers[reg] = values[i];
    }
    return highest >= lowest;
}

}  // namespace

bool CommandProcessor::BindEffectTextures(std::uint32_t stage, const std::uint16_t* table, std::uint32_t tableCount,
                                          GpuResource* const* values, std::uint32_t valueCount) {
    if (stage >= kQvD3D11StageCount) return true;
    GpuResource* registers[kQvShaderResourceSlots] = {};
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
    // Binds the span in one run. Entries for registers 2 and 5 give lowest 2, highest 5 and a
    // count of 4, so registers 3 and 4 lie in between and are set to null. Registers outside the
    // span keep their bindings.
    if (GatherRegisters(table, tableCount, values, valueCount, kQvShaderResourceSlots, registers, lowest, highest, "texture"))
        SetResources(stage, static_cast<std::uint32_t>(lowest), static_cast<std::uint32_t>(highest - lowest + 1),
                     registers + lowest);
    return true;
}

bool CommandProcessor::BindEffectSamplers(std::uint32_t stage, const std::uint16_t* table, std::uint32_t tableCount,
                                          qvD3D11SamplerState* const* values, std::uint32_t valueCount) {
    if (stage >= kQvD3D11StageCount) return true;
    qvD3D11SamplerState* registers[kQvSamplerSlots] = {};
    std::int32_t lowest = 0;
    std::int32_t highest = 0;
    // Works as for textures: unused sampler registers inside the span are set to null, those
    // outside it are left alone.
    if (GatherRegisters(table, tableCount, values, valueCount, kQvSamplerSlots, registers, lowest, highest, "sampler"))
        SetSamplers(stage, static_cast<std::uint32_t>(lowest), static_cast<std::uint32_t>(highest - lowest + 1),
                    registers + lowest);
    return true;
}

bool CommandProcessor::BindEffectConstantBuffers(std::uint32_t stage, const std::uint16_t* table,
                                                 std::uint32_t tableCount, const ConstantBuffer* const* values,
                                                 std::uint32_t valueCount) {
    if (stage >= kQvD3D11StageCount || !m_context || !table || !values) return true;
    const std::uint32_t n = std::min(tableCount, valueCount);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto reg = static_cast<std::int16_t>(table[i]);
        // Unlike textures and samplers, an empty value is skipped here, so the register keeps the
        // buffer it had.
        if (reg < 0 || !values[i] || !values[i]->buffer) continue;
        if (static_cast<std::uint32_t>(reg) >= kQvConstantBufferSlots) {
            qv_Log("command processor: constant-buffer register %d of a pass is past the stage's %u, dropped\n", reg,
                   kQvConstantBufferSlots);
            continue;
        }
        qvD3D11Buffer* buffer = values[i]->buffer;
        // Each buffer is bound by itself, so gaps between the registers are not disturbed.
        m_context->SetConstantBuffers(stage, static_cast<std::uint32_t>(reg), 1, &buffer);
    }
    return true;
}

// ---- Direct forms -------------------------------------------------------------------------------------

void CommandProcessor::DirectSetRenderTargets(std::uint32_t count, qvD3D11RenderTargetView* const* views,
                                              qvD3D11DepthStencilView* depth) {
    // The direct forms go straight to the context and leave the cached record as it was. After one
    // of them, the matching cached setter still compares with the older recorded value and may
    // skip a call, so the two kinds should not be mixed for one piece of state without Reset.
    if (m_context) m_context->OMSetRenderTargets(count, views, depth);
}
void CommandProcessor::DirectSetBlendState(qvD3D11BlendState* state) {
    if (m_context) m_context->OMSetBlendState(state, kBlendFactor, kAllSamples);
}
void CommandProcessor::DirectSetDepthStencilState(qvD3D11DepthStencilState* state, std::uint32_t stencilRef) {
    if (m_context) m_context->OMSetDepthStencilState(state, stencilRef);
}
void CommandProcessor::DirectSetRasterizerState(qvD3D11RasterizerState* state) {
    if (m_context) m_context->RSSetState(state);
}
void CommandProcessor::DirectSetIndexBuffer(qvD3D11Buffer* buffer, bool thirtyTwoBit, std::uint32_t offset) {
    if (m_context)
        m_context->IASetIndexBuffer(buffer, thirtyTwoBit ? QVDXGI_FORMAT_R32_UINT : QVDXGI_FORMAT_R16_UINT, offset);
}
void CommandProcessor::DirectSetPrimitiveTopology(std::uint32_t topology) {
    if (m_context) m_context->IASetPrimitiveTopology(topology);
}
void CommandProcessor::DirectSetVertexShader(qvD3D11VertexShader* shader) {
    if (m_context) m_context->VSSetShader(shader);
}
void CommandProcessor::DirectSetGeometryShader(qvD3D11GeometryShader* shader) {
    if (m_context) m_context->GSSetShader(shader);
}
void CommandProcessor::DirectSetPixelShader(qvD3D11PixelShader* shader) {
    if (m_context) m_context->PSSetShader(shader);
}
void CommandProcessor::DirectSetViewport(float x, float y, float width, float height) {
    // The last two values are the depth range, the full 0 to 1.
    const qvD3D11Viewport viewport{x, y, width, height, 0.0f, 1.0f};
    if (m_context) m_context->RSSetViewports(1, &viewport);
}
void CommandProcessor::DirectSetScissor(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    // The right and bottom edges are exclusive: left 0 and right 640 allow pixels 0 to 639.
    const qvD3D11Rect rect{left, top, right, bottom};
    if (m_context) m_context->RSSetScissorRects(1, &rect);
}
void CommandProcessor::DirectClearRenderTarget(qvD3D11RenderTargetView* view, const float colour[4]) {
    if (m_context && view) m_context->ClearRenderTargetView(view, colour ? colour : kNoColour);
}
void CommandProcessor::DirectClearDepthStencil(qvD3D11DepthStencilView* view, float depth, std::uint8_t stencil) {
    // Depth and stencil are cleared together, there is no form here that clears just one of them.
    if (m_context && view) m_context->ClearDepthStencilView(view, QVD3D11_CLEAR_DEPTH | QVD3D11_CLEAR_STENCIL, depth, stencil);
}

// ---- Passes -------------------------------------------------------------------------------------------

namespace {

// These index the second level of Pass::registers, so their order must agree with whatever fills
// that table.
enum : std::uint32_t { kKindTextures = 0, kKindSamplers = 1, kKindConstantBuffers = 2 };

// Joins a pass to an effect for one stage. The pass supplies the register tables and the effect
// the current values, matched by index, so both must come from the same set of effect parameters.
void BindStage(CommandProcessor& processor, const Pass& pass, Effect& effect, std::uint32_t stage) {
    QV_ASSERT_MSG(stage < kQvD3D11StageCount, "a shader stage of the device");
    const auto& textures = pass.registers[stage][kKindTextures];
    const auto& samplers = pass.registers[stage][kKindSamplers];
    const auto& buffers = pass.registers[stage][kKindConstantBuffers];
    const auto& imageValues = effect.GetImageValues();
    const auto& samplerValues = effect.GetSamplerValues();
    const auto& bufferValues = effect.GetConstantBufferValues();
    processor.BindEffectTextures(stage, textures.data(), static_cast<std::uint32_t>(textures.size()), imageValues.data(),
                                 static_cast<std::uint32_t>(imageValues.size()));
    processor.BindEffectSamplers(stage, samplers.data(), static_cast<std::uint32_t>(samplers.size()),
                                 samplerValues.data(), static_cast<std::uint32_t>(samplerValues.size()));
    processor.BindEffectConstantBuffers(stage, buffers.data(), static_cast<std::uint32_t>(buffers.size()),
                                        bufferValues.data(), static_cast<std::uint32_t>(bufferValues.size()));
}

}  // namespace

bool Pass::Apply(const Pass* pass, CommandProcessor& processor, Effect* effect, std::int32_t stencilOffset) {
    // Everything needed is checked before the first setter, so a false result means that no state
    // was changed. Geometry and pixel shaders are optional, the vertex shader is not.
    if (!pass || !pass->vertexShader || !effect) return false;
    // Set even when null, so a geometry shader left by an earlier pass is removed. The inputs of a
    // stage are bound only if the pass has a shader for it, and otherwise keep their old bindings.
    processor.SetGeometryShader(pass->geometryShader);
    if (pass->geometryShader) BindStage(processor, *pass, *effect, kQvD3D11StageGeometry);
    processor.SetVertexShader(pass->vertexShader);
    BindStage(processor, *pass, *effect, kQvD3D11StageVertex);
    processor.SetPixelShader(pass->pixelShader);
    if (pass->pixelShader) BindStage(processor, *pass, *effect, kQvD3D11StagePixel);
    processor.SetBlendState(pass->blendState, static_cast<std::uint32_t>(pass->alphaRef));
    // The offset lets one pass be used with several stencil references: a stencilRef of 4 with an
    // offset of 1 sets 5. If the pass has no depth-stencil state, the device keeps its state and
    // reference and the offset has no effect. Rasterizer state, input layout and topology are left
    // to the caller.
    processor.SetDepthStencilState(pass->depthStencilState, static_cast<std::uint32_t>(pass->stencilRef + stencilOffset));
    return true;
}

}  // namespace QV::Graphics
