// QV::Graphics::GpuBuffer: a device buffer (vertices, indices, constants, or elements a shader reads
// through a typed view) with the map modes its CPU access allows.
//
// GpuBufferDesc::type selects the bind flag: 0 vertex, 1 index, 2 constant, 3 shader-readable elements
// (the only kind that gets a view, of byteSize / stride elements in the element format's view format).
// usage: 0 default, 1 immutable, 2 dynamic, 3 staging, 4 dynamic written without overwriting what the GPU
// still reads, 5 default holding indirect-draw arguments. cpuAccess bit 0: the CPU reads; bit 1: it writes.
//
// A buffer the device refuses still makes an object, with a null buffer and view; Map, Unmap and the
// release then skip the device. Map and Unmap run under the graphics-device lock, and the mapped pointer
// is only valid inside that hold. References are counted atomically: any thread may release a buffer.
#pragma once

#include <cstdint>

#include "engine/graphics/device/qv_GpuResource.h"

class qvD3D11Buffer;
struct qvD3D11BufferDesc;

namespace QV::Graphics {

class RenderDevice;

struct GpuBufferDesc {
    enum Type : std::int32_t { Vertex = 0, Index = 1, Constant = 2, ShaderResource = 3 };
    enum Usage : std::int32_t {
        Default = 0,
        Immutable = 1,
        Dynamic = 2,
        Staging = 3,
        DynamicNoOverwrite = 4,
        IndirectArgs = 5,
    };
    enum CpuAccess : std::int32_t { CpuRead = 0x1, CpuWrite = 0x2 };
    enum ElementFormat : std::int32_t { Float3 = 0, Float4 = 1, UInt4 = 2, UInt = 3 };

    std::int32_t type = ShaderResource;
    std::int32_t usage = Default;
    std::int32_t cpuAccess = 0;
    std::int32_t byteSize = 0;
    // Bytes of one element; 0 takes the element format's size.
    std::int32_t stride = 0;
    std::int32_t elementFormat = Float4;
};

// Bytes of one element of the format (0 for an unknown one) and the format its views read it in.
std::uint32_t qv_GpuBuffer_ElementBytes(std::int32_t elementFormat);
std::uint32_t qv_GpuBuffer_ElementViewFormat(std::int32_t elementFormat);
// The device description of an engine description.
qvD3D11BufferDesc qv_GpuBuffer_DeviceDesc(const GpuBufferDesc& desc);

// The map modes an engine description allows (device map values; -1: no such access).
struct GpuBufferMapModes {
    std::int32_t read = -1;
    std::int32_t write = -1;
};
GpuBufferMapModes qv_GpuBuffer_MapModes(const GpuBufferDesc& desc);

class GpuBuffer : public GpuResource {
public:
    // Creates the buffer on the device, filled from initialData (byteSize bytes) when it is given. A null
    // device makes nothing.
    GpuBuffer(RenderDevice* device, const GpuBufferDesc& desc, const void* initialData);
    ~GpuBuffer() override;
    GpuBuffer(const GpuBuffer&) = delete;
    GpuBuffer& operator=(const GpuBuffer&) = delete;

    // Maps the buffer for writing (writeMapMode) and returns its bytes; when the device refuses, the
    // pointer held before (null when unmapped). Both need the graphics-device lock held.
    void* Map();
    void Unmap();

    qvD3D11Buffer* GetBuffer() const { return m_buffer; }
    std::int32_t GetReadMapMode() const { return m_readMapMode; }
    std::int32_t GetWriteMapMode() const { return m_writeMapMode; }
    void* GetMapped() const { return m_mapped; }
    std::uint32_t GetByteSize() const { return m_byteSize; }

private:
    qvD3D11Buffer* m_buffer = nullptr;
    std::int32_t m_readMapMode = -1;
    std::int32_t m_writeMapMode = -1;
    void* m_mapped = nullptr;
    // Kept for the device's tracked release, which counts bytes by name.
    std::uint32_t m_byteSize = 0;
};

}  // namespace QV::Graphics
