// QV::Graphics::GBuffer: the surface attributes opaque geometry writes in the deferred path and the light
// resolve reads: five colour images "GBuffer 0".."GBuffer 4" and the depth-stencil "Depth buffer", all at
// the renderer's screen size. The renderer owns one; its depth-stencil is the forward path's depth buffer
// too.
//
// Formats by mode (1 the high-precision mode, anything else the standard one):
//   image   mode 1               other modes                              flags
//   0, 1    A16B16G16R16F        A8R8G8B8                                 0x4082
//   2       A16B16G16R16F        A8R8G8B8                                 0x82
//   3       A16B16G16R16F        mode 0: A2R10G10B10, others: A8R8G8B8    0x82
//   4       A16B16G16R16         A8R8G8B8                                 0x82
//
// Ownership: one reference on each image and on the depth-stencil. Threads: the thread that holds the
// graphics-device lock.
#pragma once

#include <array>
#include <cstdint>

class qvImage;

namespace QV::Graphics {

class CommandProcessor;
class DepthStencil;

class GBuffer {
public:
    static constexpr int kTargetCount = 5;

    GBuffer() = default;
    ~GBuffer() { FreeResources(); }
    GBuffer(const GBuffer&) = delete;
    GBuffer& operator=(const GBuffer&) = delete;

    // Frees what it holds, then makes the five images (0 to 4) and the depth-stencil at the size with
    // the mode and sample word (count in the low byte, quality in the high). An image that cannot be made
    // stays null.
    void CreateRenderTargets(std::uint32_t width, std::uint32_t height, std::uint32_t mode, std::uint16_t samples);
    // Releases the images and the depth-stencil; nothing for an empty set.
    void FreeResources();
    // "GBuffer 3" to (0, 0, 0, 0), "GBuffer 4" to (1, 1, 1, 1), depth 1 and stencil 0; images 0 to 2 are
    // left as they are.
    void Clear(CommandProcessor& processor) const;
    // The five images as render targets 0 to 4 with the depth-stencil.
    void Bind(CommandProcessor& processor) const;

    qvImage* GetTarget(int index) const {
        return index >= 0 && index < kTargetCount ? m_targets[static_cast<std::size_t>(index)] : nullptr;
    }
    DepthStencil* GetDepthStencil() const { return m_depth; }
    std::uint32_t GetMode() const { return m_mode; }
    std::uint16_t GetSamples() const { return m_samples; }

private:
    std::array<qvImage*, kTargetCount> m_targets{};
    DepthStencil* m_depth = nullptr;
    std::uint32_t m_mode = 0;
    std::uint16_t m_samples = 1;
};

}  // namespace QV::Graphics
