// GPU buffers: the device description and map modes an engine description gives, element views of
// shader-readable buffers, maps under the graphics-device lock, and the unmap before a mapped buffer's
// release.
#include "engine/graphics/device/device_test_support.h"
#include "engine/graphics/device/qv_GpuBuffer.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using QV::Graphics::GpuBuffer;
using QV::Graphics::GpuBufferDesc;

// Builds a description from positional numbers, passed on unconverted, so a test can hand over
// values outside the enumerations, such as type -1 or usage 9. A stride of 0 leaves the stride to
// be derived from the element format.
GpuBufferDesc Desc(std::int32_t type, std::int32_t usage, std::int32_t cpu, std::int32_t bytes, std::int32_t stride = 0,
                   std::int32_t element = QV::Graphics::GpuBufferDesc::Float4) {
    GpuBufferDesc d;
    d.type = type;
    d.usage = usage;
    d.cpuAccess = cpu;
    d.byteSize = bytes;
    d.stride = stride;
    d.elementFormat = element;
    return d;
}

// The expected values are plain numbers, not enumerator names, so renumbering an enumeration fails
// here even if all its users still compile.
TEST(GpuBufferDesc, DefaultsAreAShaderReadableFloat4BufferWithoutCpuAccess) {
    const GpuBufferDesc d;
    EXPECT_EQ(d.type, 3);
    EXPECT_EQ(d.usage, 0);
    EXPECT_EQ(d.cpuAccess, 0);
    EXPECT_EQ(d.byteSize, 0);
    EXPECT_EQ(d.stride, 0);
    EXPECT_EQ(d.elementFormat, 1);
}

TEST(GpuBufferDesc, MapsTypeUsageAccessAndStrideOntoTheDeviceDescription) {
    struct Case {
        std::int32_t type, usage, cpu, stride, element;
        std::uint32_t bind, deviceUsage, access, misc, deviceStride;
    };
    // With stride 0 the device stride is the element's size: 12 bytes for element 0, 16 for 1 and
    // 2, 4 for 3. A stride that is given wins, so stride 8 with element 1 stays 8. Usage 4 becomes
    // dynamic just as 2 does, 5 becomes default plus the indirect-arguments flag, and the unlisted
    // 9 falls back to default with no flag.
    const Case cases[] = {
        {0, 0, 0, 0, 1, QVD3D11_BIND_VERTEX_BUFFER, QVD3D11_USAGE_DEFAULT, 0, 0, 16},
        {1, 1, 0, 0, 3, QVD3D11_BIND_INDEX_BUFFER, QVD3D11_USAGE_IMMUTABLE, 0, 0, 4},
        {2, 2, 2, 0, 0, QVD3D11_BIND_CONSTANT_BUFFER, QVD3D11_USAGE_DYNAMIC, QVD3D11_CPU_ACCESS_WRITE, 0, 12},
        {3, 3, 3, 0, 2, QVD3D11_BIND_SHADER_RESOURCE, QVD3D11_USAGE_STAGING,
         QVD3D11_CPU_ACCESS_READ | QVD3D11_CPU_ACCESS_WRITE, 0, 16},
        {3, 4, 1, 8, 1, QVD3D11_BIND_SHADER_RESOURCE, QVD3D11_USAGE_DYNAMIC, QVD3D11_CPU_ACCESS_READ, 0, 8},
        {3, 5, 0, 0, 1, QVD3D11_BIND_SHADER_RESOURCE, QVD3D11_USAGE_DEFAULT, 0, QVD3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, 16},
        {3, 9, 0, 0, 1, QVD3D11_BIND_SHADER_RESOURCE, QVD3D11_USAGE_DEFAULT, 0, 0, 16},
    };
    for (const Case& c : cases) {
        const qvD3D11BufferDesc d = QV::Graphics::qv_GpuBuffer_DeviceDesc(Desc(c.type, c.usage, c.cpu, 64, c.stride, c.element));
        SCOPED_TRACE("type " + std::to_string(c.type) + " usage " + std::to_string(c.usage));
        EXPECT_EQ(d.ByteWidth, 64u);
        EXPECT_EQ(d.BindFlags, c.bind);
        EXPECT_EQ(d.Usage, c.deviceUsage);
        EXPECT_EQ(d.CPUAccessFlags, c.access);
        EXPECT_EQ(d.MiscFlags, c.misc);
        EXPECT_EQ(d.StructureByteStride, c.deviceStride);
    }
}

TEST(GpuBufferDesc, MapModesFollowUsageAndCpuAccess) {
    struct Case {
        std::int32_t usage, cpu, read, write;
    };
    // The last two columns are Direct3D map types: 1 read, 2 write, 3 read and write, 4
    // write-discard, 5 write-no-overwrite, with -1 where that kind of map is not offered. Usage
    // decides the write mode for the same access bits: cpu 2 gives 4 on a dynamic buffer but 2 on
    // a staging one.
    const Case cases[] = {
        {4, 0, 1, 5},   // written without overwrite, whatever the access bits
        {2, 3, 3, 4},   // dynamic, both bits: write discards
        {3, 3, 3, 3},   // staging, both bits
        {3, 1, 1, -1},  // read only
        {2, 2, -1, 4},  // write only, dynamic
        {3, 2, -1, 2},  // write only, staging
        {0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        const auto modes = QV::Graphics::qv_GpuBuffer_MapModes(Desc(3, c.usage, c.cpu, 64));
        EXPECT_EQ(modes.read, c.read) << "usage " << c.usage << " cpu " << c.cpu;
        EXPECT_EQ(modes.write, c.write) << "usage " << c.usage << " cpu " << c.cpu;
    }
}

// Reads a buffer view through the texture fields of the view description: MostDetailedMip holds
// the first element and MipLevels the number of elements. The view must not be null, so callers
// assert that first.
std::uint32_t ViewElements(const GpuBuffer& buffer, std::uint32_t* format) {
    qvD3D11ViewDesc desc{};
    buffer.GetView()->GetDesc(&desc);
    EXPECT_EQ(desc.ViewDimension, QVD3D11_SRV_DIMENSION_BUFFER);
    EXPECT_EQ(desc.MostDetailedMip, 0u);
    *format = desc.Format;
    return desc.MipLevels;
}

TEST(GpuBuffer, StructuredBufferViewCountsElementsOfTheElementFormat) {
    qv_device_test::HeadlessSystem system;
    struct Case {
        std::int32_t element;
        std::uint32_t elements, format;
    };
    // All three buffers are 64 bytes, so the count follows from the element size: 64 / 16 = 4 for
    // the four-component formats and 64 / 4 = 16 for the single UInt.
    const Case cases[] = {{QV::Graphics::GpuBufferDesc::Float4, 4, QVDXGI_FORMAT_R32G32B32A32_FLOAT},
                          {QV::Graphics::GpuBufferDesc::UInt, 16, QVDXGI_FORMAT_R32_UINT},
                          {QV::Graphics::GpuBufferDesc::UInt4, 4, QVDXGI_FORMAT_R32G32B32A32_UINT}};
    for (const Case& c : cases) {
        auto* buffer = new GpuBuffer(system.Device(), Desc(3, 0, 0, 64, 0, c.element), nullptr);
        ASSERT_NE(buffer->GetBuffer(), nullptr);
        ASSERT_NE(buffer->GetView(), nullptr);
        std::uint32_t format = 0;
        EXPECT_EQ(ViewElements(*buffer, &format), c.elements) << c.element;
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(buffer->GetView()->GetResource(), buffer->GetBuffer());
        EXPECT_EQ(buffer->GetView()->GetTexture(), nullptr);
        // The object is given up through Release, never delete. It has to let go of both the view
        // and the buffer, or the live count after the loop would not be 0.
        buffer->Release();
    }
    EXPECT_EQ(system.Device()->GetDevice()->GetLiveObjectCount(), 0);
}

TEST(GpuBuffer, OnlyShaderReadableBuffersGetAView) {
    qv_device_test::HeadlessSystem system;
    const std::uint32_t indices[4] = {1, 2, 3, 4};
    // Usage 1 is immutable, and Direct3D takes the contents of such a buffer only at creation, so
    // this test has to pass initial data where the others pass null.
    auto* index = new GpuBuffer(system.Device(), Desc(1, 1, 0, sizeof indices), indices);
    ASSERT_NE(index->GetBuffer(), nullptr);
    EXPECT_EQ(index->GetView(), nullptr);
    qvD3D11BufferDesc made{};
    index->GetBuffer()->GetDesc(&made);
    EXPECT_EQ(made.BindFlags, QVD3D11_BIND_INDEX_BUFFER);
    index->Release();
    EXPECT_EQ(system.Device()->GetDevice()->GetLiveObjectCount(), 0);
}

TEST(GpuBuffer, IndirectArgumentsMakeADefaultBufferMarkedForIndirectDraws) {
    qv_device_test::HeadlessSystem system;
    auto* buffer = new GpuBuffer(system.Device(), Desc(3, 5, 0, 64), nullptr);
    ASSERT_NE(buffer->GetBuffer(), nullptr);
    qvD3D11BufferDesc made{};
    buffer->GetBuffer()->GetDesc(&made);
    EXPECT_EQ(made.Usage, QVD3D11_USAGE_DEFAULT);
    // 0x10 is the Direct3D flag for indirect draw arguments. It is read back from the buffer the
    // device made, so this also shows that the flag survives creation and not just the translation
    // of the description.
    EXPECT_EQ(made.MiscFlags, 0x10u);
    buffer->Release();
}

TEST(GpuBuffer, ARefusedBufferLeavesNullMembersAndSkipsTheDevice) {
    qv_device_test::HeadlessSystem system;
    // Dynamic buffers cannot be read by the CPU: the device refuses, the object still stands.
    auto* buffer = new GpuBuffer(system.Device(), Desc(3, 2, 3, 64), nullptr);
    EXPECT_EQ(buffer->GetBuffer(), nullptr);
    EXPECT_EQ(buffer->GetView(), nullptr);
    // The map mode comes from the description alone, so it is 3 (both access bits) even though
    // there is no buffer to map.
    EXPECT_EQ(buffer->GetReadMapMode(), 3);
    {
        qvGraphicsLockScope lock;
        EXPECT_EQ(buffer->Map(), nullptr);
        // Unmap has to accept an object with no buffer, since callers may pair it with a Map that
        // returned null.
        buffer->Unmap();
    }
    buffer->Release();
    EXPECT_EQ(system.Device()->GetDevice()->GetLiveObjectCount(), 0);

    // A null device is accepted too: the constructor leaves the buffer null, and Release still
    // works on the result.
    auto* none = new GpuBuffer(nullptr, Desc(3, 0, 0, 64), nullptr);
    EXPECT_EQ(none->GetBuffer(), nullptr);
    none->Release();
}

TEST(GpuBuffer, MapWritesTheBufferAndAMappedBufferIsUnmappedBeforeItsRelease) {
    qv_device_test::HeadlessSystem system;
    qvD3D11DeviceContext* context = system.Device()->GetImmediateContext();
    auto* buffer = new GpuBuffer(system.Device(), Desc(0, 2, 2, 32), nullptr);
    ASSERT_NE(buffer->GetBuffer(), nullptr);
    EXPECT_EQ(buffer->GetWriteMapMode(), QVD3D11_MAP_WRITE_DISCARD);
    // The log names resources by object id, which must be taken now because the buffer is gone by
    // the time the log is searched.
    const std::string id = "#" + std::to_string(buffer->GetBuffer()->GetObjectId());
    // Logging has to be on before the first Map, or the log would lack the entry that the unmap is
    // compared with.
    context->SetCommandLogging(true);
    {
        qvGraphicsLockScope lock;
        void* bytes = buffer->Map();
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(buffer->GetMapped(), bytes);
        std::memset(bytes, 0xAB, 32);
        // A second map is refused by the device: the pointer held stays.
        EXPECT_EQ(buffer->Map(), bytes);
    }
    // The lock scope has ended but the buffer is still mapped, so the Unmap found in the log can
    // only come from Release. A vertex buffer has no view, which is why the live count drops by
    // exactly one.
    const std::int32_t before = system.Device()->GetDevice()->GetLiveObjectCount();
    buffer->Release();
    EXPECT_EQ(system.Device()->GetDevice()->GetLiveObjectCount(), before - 1);
    const std::vector<std::string> log = context->GetCommandLog();
    const auto map = std::find(log.begin(), log.end(), "Map " + id + " 0 type=4");
    const auto unmap = std::find(log.begin(), log.end(), "Unmap " + id + " 0");
    EXPECT_NE(map, log.end());
    EXPECT_NE(unmap, log.end());
    // Both iterators point into the same log copy, so comparing them compares the order of the
    // commands.
    EXPECT_LT(map, unmap);
    context->SetCommandLogging(false);
}

TEST(GpuBuffer, StagingBufferMapsForItsCpuAccess) {
    qv_device_test::HeadlessSystem system;
    // A staging buffer binds nowhere, so its description carries no bind flag (type 0 asks for one).
    GpuBufferDesc d = Desc(-1, 3, 2, 16);
    auto* buffer = new GpuBuffer(system.Device(), d, nullptr);
    ASSERT_NE(buffer->GetBuffer(), nullptr);
    // Staging memory is written in place, so the mode is plain write and not the discard that a
    // dynamic buffer gets for the same access bits.
    EXPECT_EQ(buffer->GetWriteMapMode(), QVD3D11_MAP_WRITE);
    {
        qvGraphicsLockScope lock;
        EXPECT_NE(buffer->Map(), nullptr);
        buffer->Unmap();
        // Unmap also clears the held pointer, so GetMapped tells whether the buffer is mapped at
        // the moment.
        EXPECT_EQ(buffer->GetMapped(), nullptr);
    }
    buffer->Release();
}

}  // namespace
