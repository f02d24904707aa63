// Depth-stencil descriptions: defaults, the device form with masks cut to a byte, the device's refusals;
// and the 4x4 identity the views reset their matrices with.
#include "device_test_support.h"
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <gtest/gtest.h>

namespace qv_depth_stencil_test {

using QV::Graphics::DepthStencilStateDesc;

// Reads back the description held by the device's state object, so the tests compare what arrived
// there and not the engine's own record. The pointer is borrowed and dereferenced unchecked:
// callers assert it is not null first and release it themselves.
qvD3D11DepthStencilDesc StateOf(qvD3D11DepthStencilState* state) {
    qvD3D11DepthStencilDesc out{};
    state->GetDesc(&out);
    return out;
}

TEST(DepthStencilStateDesc, TheDefaultGivesALessOrEqualDepthTestWithWritesAndNoStencil) {
    qv_device_test::HeadlessSystem system;
    const DepthStencilStateDesc desc;
    qvD3D11DepthStencilState* state = system.Device()->CreateDepthStencilState(desc);
    ASSERT_NE(state, nullptr);
    const qvD3D11DepthStencilDesc made = StateOf(state);
    EXPECT_TRUE(made.DepthEnable);
    EXPECT_EQ(made.DepthFunc, QVD3D11_COMPARISON_LESS_EQUAL);
    EXPECT_EQ(made.DepthWriteMask, QVD3D11_DEPTH_WRITE_MASK_ALL);
    EXPECT_FALSE(made.StencilEnable);
    EXPECT_EQ(made.StencilReadMask, 0xFF);
    EXPECT_EQ(made.StencilWriteMask, 0xFF);
    for (const qvD3D11DepthStencilOpDesc& face : {made.FrontFace, made.BackFace}) {
        EXPECT_EQ(face.StencilFailOp, QVD3D11_STENCIL_OP_KEEP);
        EXPECT_EQ(face.StencilDepthFailOp, QVD3D11_STENCIL_OP_KEEP);
        EXPECT_EQ(face.StencilPassOp, QVD3D11_STENCIL_OP_KEEP);
        EXPECT_EQ(face.StencilFunc, QVD3D11_COMPARISON_ALWAYS);
    }
    // Reached even when a check above fails, because EXPECT carries on where ASSERT returns; the
    // reference from the create call is therefore given back either way.
    state->Release();
}

TEST(DepthStencilStateDesc, MasksReachTheDeviceAsTheirLowByteEachInItsOwnSlot) {
    qv_device_test::HeadlessSystem system;
    DepthStencilStateDesc desc;
    desc.stencilEnable = 1;
    // Both masks are wider than a byte and their low bytes differ: 0x1FF is cut to 0xFF and 0x234
    // to 0x34. Swapped slots would therefore fail the checks below.
    desc.stencilWriteMask = 0x1FF;  // written first in the engine's record
    desc.stencilReadMask = 0x234;
    desc.backFace.passOp = 3;       // a field of the back face only
    qvD3D11DepthStencilState* state = system.Device()->CreateDepthStencilState(desc);
    ASSERT_NE(state, nullptr);
    const qvD3D11DepthStencilDesc made = StateOf(state);
    EXPECT_TRUE(made.StencilEnable);
    EXPECT_EQ(made.StencilWriteMask, 0xFF);
    EXPECT_EQ(made.StencilReadMask, 0x34);
    EXPECT_EQ(made.BackFace.StencilPassOp, 3u);
    EXPECT_EQ(made.FrontFace.StencilPassOp, QVD3D11_STENCIL_OP_KEEP);
    state->Release();
}

TEST(DepthStencilStateDesc, TheDeviceRefusesWhatADeviceWouldAndNothingIsMadeWithoutOne) {
    qv_device_test::HeadlessSystem system;
    // Each entry spoils a single field of a description whose defaults the device accepts, so a
    // refusal can be put down to that field.
    const struct {
        const char* what;
        void (*spoil)(DepthStencilStateDesc&);
    } cases[] = {
        {"depth function 0", [](DepthStencilStateDesc& d) { d.depthFunc = 0; }},
        {"depth function 9", [](DepthStencilStateDesc& d) { d.depthFunc = 9; }},
        {"write mask 2", [](DepthStencilStateDesc& d) { d.depthWriteMask = 2; }},
        {"front fail op 0", [](DepthStencilStateDesc& d) { d.frontFace.failOp = 0; }},
        {"back function 9", [](DepthStencilStateDesc& d) { d.backFace.func = 9; }},
    };
    for (const auto& c : cases) {
        // Made anew for each case, or one case's bad value would carry over into the next.
        DepthStencilStateDesc desc;
        c.spoil(desc);
        EXPECT_EQ(system.Device()->CreateDepthStencilState(desc), nullptr) << c.what;
    }
    // The description here is a valid default, so the null result comes from the missing device.
    QV::Graphics::RenderDevice bare;
    EXPECT_EQ(bare.CreateDepthStencilState(DepthStencilStateDesc()), nullptr);
}

TEST(M44, SetIdentityWritesOneOnTheDiagonalAndZeroElsewhere) {
    qvM44 m;
    // Filled with a value that is neither 0 nor 1, so an element left unwritten shows up.
    for (auto& row : m.m)
        for (float& value : row) value = 7.0f;
    qv_M44_SetIdentity(&m);
    const float* flat = &m.m[0][0];
    // Element i is row * 4 + column, so the diagonal falls on 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(flat[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

}  // namespace qv_depth_stencil_test
