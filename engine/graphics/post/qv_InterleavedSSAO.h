// QV::Post::InterleavedSSAO: screen-space ambient occlusion of a viewport at half resolution, from the
// renderer's linear depth and G-buffer normals, optionally blurred by a separable depth-aware blur. It is
// the post-process effect the game sets on its viewports' contexts; the kit system applies it before a
// view's lighting, and the result ("Final SSAO") becomes the renderer's auxiliary image, which lighting
// reads as the occlusion and the effect's debug display shows.
//
// Resources (the effect "ssao", the point-clamp sampler, a 64-byte global and a 32-byte per-pass constant
// buffer, "Final SSAO" and, while blur is on, two blur buffers) are made by the first Apply and again
// whenever the viewport's half size or the blur switch changed. Apply returns 30 when one is missing or
// a pass fails, and leaves the renderer's auxiliary image as it was then.
//
// Threads: Apply runs on the thread that renders the view; the settings are the game's to change between
// frames.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/maths/vector/qv_MathsTypes.h"

class qvImage;
class qvD3D11SamplerState;

namespace QV {
class Camera;
namespace Graphics {
class CommandProcessor;
class Effect;
struct TechniqueKey;
}
}  // namespace QV

namespace QV::Post {

inline constexpr int kQvSsaoFailed = 30;

class InterleavedSSAO final : public PPEffect {
public:
    static constexpr std::size_t kSampleCount = 128;

    InterleavedSSAO();
    ~InterleavedSSAO() override;
    InterleavedSSAO(const InterleavedSSAO&) = delete;
    InterleavedSSAO& operator=(const InterleavedSSAO&) = delete;

    int Apply(Renderer* renderer, Viewport* viewport) override;
    bool IsDebugDisplayOn() const override { return m_debugDisplay; }

    // The game's settings.
    void SetDebugDisplay(bool on) { m_debugDisplay = on; }
    void SetSampleOffset(float offset) { m_sampleOffset = offset; }
    void SetBias(float bias) { m_bias = bias; }
    void SetScale(float scale) { m_scale = scale; }
    void SetPowerExponent(float exponent) { m_powerExponent = exponent; }
    // A change also forgets the half size, so that the next Apply makes the resources again.
    void SetBlur(bool on);
    void SetBilateralSensitivity(float sensitivity) { m_bilateralSensitivity = sensitivity; }
    bool GetBlur() const { return m_blur; }
    float GetSampleOffset() const { return m_sampleOffset; }
    float GetBias() const { return m_bias; }
    float GetScale() const { return m_scale; }
    float GetPowerExponent() const { return m_powerExponent; }
    float GetBilateralSensitivity() const { return m_bilateralSensitivity; }

    // The sixteen floats of the global constants for a half size and a camera (tangent of half the field
    // of view, and whether that angle is the vertical one).
    void ComputeGlobalConstants(std::uint32_t halfWidth, std::uint32_t halfHeight, float tangent, bool vertical,
                                float out[16]) const;
    // Sample entry i: (cos a, sin a, and the two further values).
    const qvV4& GetSample(std::size_t index) const { return m_samples[index]; }
    qvImage* GetFinalImage() const { return m_final; }
    qvImage* GetBlurBuffer(int index) const { return index == 0 ? m_blur1 : m_blur2; }
    const std::int32_t* GetHalfRectangle() const { return m_half; }

private:
    int CreateResources();
    void ReleaseImages();
    bool DrawTechnique(Graphics::CommandProcessor& processor, qvImage* target, const Graphics::TechniqueKey& key);

    bool m_debugDisplay = false;
    float m_sampleOffset = 1.0f;
    float m_bias = 0.0001f;
    float m_scale = 1.0f;
    float m_powerExponent = 2.0f;
    bool m_blur = true;
    float m_bilateralSensitivity = 750.0f;
    qvImage* m_blur1 = nullptr;
    qvImage* m_blur2 = nullptr;
    Graphics::ConstantBuffer m_global;
    Graphics::ConstantBuffer m_perPass;
    qvImage* m_final = nullptr;
    std::vector<qvV4> m_samples;
    std::uint32_t m_groups[2] = {0, 0};
    std::int32_t m_half[4] = {0, 0, 0, 0};
    qvD3D11SamplerState* m_sampler = nullptr;
    std::shared_ptr<Graphics::Effect> m_effect;
};

}  // namespace QV::Post
