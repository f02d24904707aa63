// QV::Graphic::DepthBoundsExt: the renderer's switch for the GPU vendors' depth-bounds test, which the
// device interface itself lacks. The render device picks an implementation when it makes its device and
// owns it; a draw that wants the test turns it on through it first and off afterwards.
//
// The test is an optimisation only: a false answer means it is not active and the draw goes on without.
// The NVIDIA implementation asks the vendor's interface (qvNvAPI_D3D11_SetDepthBoundsTest), which answers
// success only on that vendor's hardware with the test available. The AMD implementation goes through the
// depth-bounds interface of that vendor's driver extension, which takes every call.
#pragma once

class qvD3D11Device;
class qvAmdDxExtDepthBounds;

namespace QV::Graphic {

class DepthBoundsExt {
public:
    virtual ~DepthBoundsExt() = default;
    // Switches the test (enable non-zero) with the depth range; true when the driver took it.
    virtual bool SetDepthBounds(bool enable, float minDepth, float maxDepth) = 0;
};

class NVAPI_DepthBoundsExt : public DepthBoundsExt {
public:
    // The device is not a counted reference: the render device owns both and deletes this first.
    explicit NVAPI_DepthBoundsExt(qvD3D11Device* device) : m_device(device) {}
    bool SetDepthBounds(bool enable, float minDepth, float maxDepth) override;

private:
    qvD3D11Device* m_device;
};

class ATI_DepthBoundsExt : public DepthBoundsExt {
public:
    // The interface belongs to the driver extension, which the render device keeps alive longer than this.
    explicit ATI_DepthBoundsExt(qvAmdDxExtDepthBounds* bounds) : m_bounds(bounds) {}
    bool SetDepthBounds(bool enable, float minDepth, float maxDepth) override;

private:
    qvAmdDxExtDepthBounds* m_bounds;
};

}  // namespace QV::Graphic
