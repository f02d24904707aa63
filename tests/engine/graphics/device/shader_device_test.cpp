// The renderer's shader wrappers: a pixel or geometry shader made through the graphics system's device
// comes back in a handle that holds its one reference; without a device, or for bytecode the device
// refuses, the handle is empty.
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/engine/graphics/device/device_test_support.h"
#include "tests/support/shader_bytecode.h"

#include <gtest/gtest.h>

namespace shader_device_test {

TEST(ShaderWrappers, EmptyWithoutADevice) {
    const auto pixel = qv_test::ShaderBytecode(kQvD3D11ProgramPixel);
    EXPECT_FALSE(qv_Device_CreatePixelShader(pixel.data(), pixel.size()));
    EXPECT_FALSE(qv_Device_CreateGeometryShader(pixel.data(), pixel.size()));
}

TEST(ShaderWrappers, HandlesHoldTheShaderAndReleaseItWithTheLast) {
    qv_device_test::HeadlessSystem system;
    qvD3D11Device* device = system.Device()->GetDevice();
    const std::int32_t before = device->GetLiveObjectCount();
    const auto pixel = qv_test::ShaderBytecode(kQvD3D11ProgramPixel);
    const auto geometry = qv_test::ShaderBytecode(kQvD3D11ProgramGeometry);
    {
        QV::Graphics::DeviceRef<qvD3D11PixelShader> ps = qv_Device_CreatePixelShader(pixel.data(), pixel.size());
        ASSERT_TRUE(ps);
        EXPECT_EQ(ps->GetBytecode(), pixel);
        QV::Graphics::DeviceRef<qvD3D11GeometryShader> gs = qv_Device_CreateGeometryShader(geometry.data(), geometry.size());
        ASSERT_TRUE(gs);
        EXPECT_EQ(device->GetLiveObjectCount(), before + 2);
        {
            QV::Graphics::DeviceRef<qvD3D11PixelShader> copy = ps;
            ps.Reset();
            EXPECT_FALSE(ps);
            EXPECT_EQ(device->GetLiveObjectCount(), before + 2);  // the copy still holds it
        }
        EXPECT_EQ(device->GetLiveObjectCount(), before + 1);
    }
    EXPECT_EQ(device->GetLiveObjectCount(), before);
    EXPECT_FALSE(qv_Device_CreatePixelShader(geometry.data(), geometry.size()));
    EXPECT_FALSE(qv_Device_CreateGeometryShader(nullptr, 0));
}

}  // namespace shader_device_test
