// Device buffers with map modes and element views.
#include "engine/graphics/device/qv_GpuBuffer.h"

#include <thread>

#include "engine/graphics/device/qv_ElementFormat.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/system/diag/qv_Assert.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV::Graphics {

namespace {

constexpr const char* kQvGpuBufferName = "GpuBuffer";

// Compares the lock's recorded owner with the calling thread, so a hold by another thread does not
// count.
bool LockHeldHere() { return qv_Graphics_LockOwner() == std::this_thread::get_id(); }

}  // namespace

// Float3 is tightly packed at 12 bytes, with no padding to 16. An unknown format gives 0, which
// callers must check before dividing by it.
std::uint32_t qv_GpuBuffer_ElementBytes(std::int32_t elementFormat) {
    switch (elementFormat) {
        case GpuBufferDesc::Float3: return 12;
        case GpuBufferDesc::Float4:
        case GpuBufferDesc::UInt4: return 16;
        case GpuBufferDesc::UInt: return 4;
        default: return 0;
    }
}

std::uint32_t qv_GpuBuffer_ElementViewFormat(std::int32_t elementFormat) { return qv_Graphics_ElementFormat(elementFormat); }

// Starts zeroed, so an unknown type leaves no bind flag and an unknown usage falls back to
// default.
qvD3D11BufferDesc qv_GpuBuffer_DeviceDesc(const GpuBufferDesc& desc) {
    qvD3D11BufferDesc d{};
    d.ByteWidth = static_cast<std::uint32_t>(desc.byteSize);
    switch (desc.type) {
        case GpuBufferDesc::Vertex: d.BindFlags = QVD3D11_BIND_VERTEX_BUFFER; break;
        case GpuBufferDesc::Index: d.BindFlags = QVD3D11_BIND_INDEX_BUFFER; break;
        case GpuBufferDesc::Constant: d.BindFlags = QVD3D11_BIND_CONSTANT_BUFFER; break;
        case GpuBufferDesc::ShaderResource: d.BindFlags = QVD3D11_BIND_SHADER_RESOURCE; break;
        default: break;
    }
    switch (desc.usage) {
        case GpuBufferDesc::Immutable: d.Usage = QVD3D11_USAGE_IMMUTABLE; break;
        case GpuBufferDesc::Staging: d.Usage = QVD3D11_USAGE_STAGING; break;
        case GpuBufferDesc::Dynamic:
        // Both dynamic usages are the same to the device; they differ only in the map mode that
        // qv_GpuBuffer_MapModes picks.
        case GpuBufferDesc::DynamicNoOverwrite: d.Usage = QVD3D11_USAGE_DYNAMIC; break;
        case GpuBufferDesc::IndirectArgs:
            d.Usage = QVD3D11_USAGE_DEFAULT;
            d.MiscFlags = QVD3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS;
            break;
        default: d.Usage = QVD3D11_USAGE_DEFAULT; break;
    }
    if (desc.cpuAccess & GpuBufferDesc::CpuRead) d.CPUAccessFlags |= QVD3D11_CPU_ACCESS_READ;
    if (desc.cpuAccess & GpuBufferDesc::CpuWrite) d.CPUAccessFlags |= QVD3D11_CPU_ACCESS_WRITE;
    // An explicit stride wins over the format's size: stride 0 with Float4 gives 16, stride 32
    // with Float4 stays 32. The constructor divides by this value to count the view's elements.
    d.StructureByteStride =
        desc.stride != 0 ? static_cast<std::uint32_t>(desc.stride) : qv_GpuBuffer_ElementBytes(desc.elementFormat);
    return d;
}

GpuBufferMapModes qv_GpuBuffer_MapModes(const GpuBufferDesc& desc) {
    GpuBufferMapModes modes;
    const bool read = (desc.cpuAccess & GpuBufferDesc::CpuRead) != 0;
    const bool write = (desc.cpuAccess & GpuBufferDesc::CpuWrite) != 0;
    const bool dynamic = desc.usage == GpuBufferDesc::Dynamic;
    // Tested first because this usage fixes both modes whatever cpuAccess says. No-overwrite keeps
    // the buffer's contents, and the writer must leave alone the ranges the GPU may still be
    // reading.
    if (desc.usage == GpuBufferDesc::DynamicNoOverwrite) {
        modes.read = QVD3D11_MAP_READ;
        modes.write = QVD3D11_MAP_WRITE_NO_OVERWRITE;
    } else if (read && write) {
        modes.read = QVD3D11_MAP_READ_WRITE;
        // Discard hands back fresh memory with undefined contents, so each map of a dynamic buffer
        // must rewrite everything that will be read. A non-dynamic buffer keeps its bytes.
        modes.write = dynamic ? QVD3D11_MAP_WRITE_DISCARD : QVD3D11_MAP_READ_WRITE;
    } else if (read) {
        modes.read = QVD3D11_MAP_READ;
    } else if (write) {
        modes.write = dynamic ? QVD3D11_MAP_WRITE_DISCARD : QVD3D11_MAP_WRITE;
    }
    return modes;
}

GpuBuffer::GpuBuffer(RenderDevice* device, const GpuBufferDesc& desc, const void* initialData) {
    // Set before the device check, so the mode getters answer even for an object that has no
    // buffer.
    const GpuBufferMapModes modes = qv_GpuBuffer_MapModes(desc);
    m_readMapMode = modes.read;
    m_writeMapMode = modes.write;
    if (!device || !device->HasDevice()) return;
    const qvD3D11BufferDesc d = qv_GpuBuffer_DeviceDesc(desc);
    m_byteSize = d.ByteWidth;
    qvD3D11SubresourceData data{};
    data.pSysMem = initialData;
    // Without initial data the device gets a null pointer rather than a record holding a null
    // address.
    if (qvD3D_Failed(device->CreateBuffer(d, initialData ? &data : nullptr, &m_buffer, kQvGpuBufferName)))
        m_buffer = nullptr;
    if (desc.type != GpuBufferDesc::ShaderResource) return;
    // Asked for even without a buffer: the device then refuses it and the view stays null.
    qvD3D11ViewDesc view{};
    view.Format = qv_GpuBuffer_ElementViewFormat(desc.elementFormat);
    view.ViewDimension = QVD3D11_SRV_DIMENSION_BUFFER;
    view.MostDetailedMip = 0;  // first element
    // Whole elements only: 100 bytes at a stride of 12 make 8 elements, and the last 4 bytes lie
    // outside the view. A stride of 0 gives 0 elements instead of a division by zero.
    view.MipLevels = d.StructureByteStride != 0 ? d.ByteWidth / d.StructureByteStride : 0;  // element count
    qvD3D11ShaderResourceView* made = nullptr;
    if (!qvD3D_Failed(device->GetDevice()->CreateShaderResourceView(m_buffer, &view, &made)) && made) {
        SetView(made);
        made->Release();  // SetView took its own reference
    }
}

GpuBuffer::~GpuBuffer() {
    // The view is not handled here; the base destructor releases it afterwards.
    if (!m_buffer) return;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    RenderDevice* device = use ? use->GetRenderDevice() : nullptr;
    if (m_mapped) {
        // The last reference can go on any thread, while the immediate context serves one thread
        // at a time, so the lock is taken here instead of being expected from the caller.
        qvGraphicsLockScope lock;
        if (device && device->GetImmediateContext()) device->GetImmediateContext()->Unmap(m_buffer, 0);
        m_mapped = nullptr;
    }
    if (device) {
        device->ReleaseBuffer(m_buffer, kQvGpuBufferName, m_byteSize);
    } else {
        // With no graphics system or render device left, the reference is dropped directly and no
        // byte count is updated.
        m_buffer->Release();
    }
    m_buffer = nullptr;
}

void* GpuBuffer::Map() {
    if (!m_buffer) return m_mapped;
    QV_ASSERT(LockHeldHere());
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    qvD3D11DeviceContext* context = use && use->GetRenderDevice() ? use->GetRenderDevice()->GetImmediateContext() : nullptr;
    qvD3D11MappedSubresource mapped{};
    // A write mode of -1 means no CPU write access; it must be caught before the cast turns it
    // into a huge unsigned value.
    if (context && m_writeMapMode >= 0 &&
        !qvD3D_Failed(context->Map(m_buffer, 0, static_cast<std::uint32_t>(m_writeMapMode), 0, &mapped)))
        m_mapped = mapped.pData;
    return m_mapped;
}

void GpuBuffer::Unmap() {
    if (!m_buffer) return;
    QV_ASSERT(LockHeldHere());
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    qvD3D11DeviceContext* context = use && use->GetRenderDevice() ? use->GetRenderDevice()->GetImmediateContext() : nullptr;
    if (context) context->Unmap(m_buffer, 0);
    // Cleared even when there was no context to unmap with, so the destructor will not try to
    // unmap again.
    m_mapped = nullptr;
}

}  // namespace QV::Graphics
