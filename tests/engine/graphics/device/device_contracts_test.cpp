// What the device library asserts of the ranges and slots its callers hand it: a pooled range given back
// once, a constant-buffer slot the stage has. Each broken rule in a child of its own: a process reports
// only its first fatal error.
#include "engine/graphics/device/device_test_support.h"
#include "engine/graphics/device/qv_BufferPool.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/system/diag/qv_Assert.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

namespace {

using QV::Graphics::BufferPool;
using QV::Graphics::GpuBufferSlice;

TEST(DeviceContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a pooled range given back twice",
         [] {
             qv_device_test::HeadlessSystem system;
             BufferPool pool(QVD3D11_BIND_INDEX_BUFFER);
             qvD3D11Device* device = system.Device()->GetDevice();
             GpuBufferSlice kept = qv_BufferPool_Allocate(pool, device, 2, 64, "kept");
             GpuBufferSlice freed = qv_BufferPool_Allocate(pool, device, 2, 64, "freed");
             GpuBufferSlice again = freed;
             qvLockGuard<qvMutex> guard(pool.lock);
             qv_BufferPool_Free(freed, pool);
             qv_BufferPool_Free(again, pool);
             (void)kept;
         },
         "a range is given back once"},
        {"a constant buffer set past the stage's slots",
         [] {
             QV::Graphics::CommandProcessor processor(nullptr);
             const QV::Graphics::ConstantBuffer none;
             processor.SetPixelConstantBuffer(QV::Graphics::kQvConstantBufferSlots, none);
         },
         "a constant-buffer slot of the stage"},
    });
}

}  // namespace
