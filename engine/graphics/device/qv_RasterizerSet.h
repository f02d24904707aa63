// QV::Graphics::RasterizerSet: six rasterizer states that share one depth bias, one per cull mode (none,
// front, back) and front-face winding, so that a draw can pick its culling and winding without creating
// a state.
//
// All six are solid fill with depth clipping and the scissor test on. CreateRasterizerSet stores the
// counter-clockwise states for cull modes 1..3 in entries 0..2 and the clockwise ones in 3..5;
// CreateRasterizerSetSwapped stores them the other way round. SelectRasterizer maps (cull, winding flag)
// to an entry: cull - 1 with the flag set, cull + 2 without.
//
// Ownership: the set holds one reference on each state and releases them when destroyed. Threads: made
// and used by the thread that prepares the frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

class qvD3D11RasterizerState;

namespace QV::Graphics {

class RenderDevice;

class RasterizerSet {
public:
    static constexpr int kCount = 6;

    RasterizerSet() = default;
    ~RasterizerSet();
    RasterizerSet(const RasterizerSet&) = delete;
    RasterizerSet& operator=(const RasterizerSet&) = delete;

    qvD3D11RasterizerState* Get(int index) const { return index >= 0 && index < kCount ? m_states[static_cast<std::size_t>(index)] : nullptr; }
    // The entry of a cull mode (1..3) and winding flag.
    static int IndexOf(int cullMode, bool windingFlag) { return windingFlag ? cullMode - 1 : cullMode + 2; }
    // The entry that draws the same cull mode with the other winding.
    static int PartnerOf(int index, bool windingFlag) { return windingFlag ? index - 1 : index + 2; }
    // The depth bias (in depth-buffer units) and slope-scaled bias the states were made with.
    std::int32_t GetDepthBias() const { return m_depthBias; }
    float GetSlopeBias() const { return m_slopeBias; }

private:
    friend std::unique_ptr<RasterizerSet> CreateRasterizerSet(RenderDevice*, std::int32_t, float);
    friend std::unique_ptr<RasterizerSet> CreateRasterizerSetSwapped(RenderDevice*, std::int32_t, float);
    static std::unique_ptr<RasterizerSet> Make(RenderDevice* device, std::int32_t depthBias, float slopeBias, bool swapped);

    std::array<qvD3D11RasterizerState*, kCount> m_states{};
    std::int32_t m_depthBias = 0;
    float m_slopeBias = 0.0f;
};

// The six states with the graphics-device lock held; null without a device or when a state cannot be
// made (nothing is kept then).
std::unique_ptr<RasterizerSet> CreateRasterizerSet(RenderDevice* device, std::int32_t depthBias, float slopeBias);
// The same states, clockwise ones first.
std::unique_ptr<RasterizerSet> CreateRasterizerSetSwapped(RenderDevice* device, std::int32_t depthBias, float slopeBias);

}  // namespace QV::Graphics
