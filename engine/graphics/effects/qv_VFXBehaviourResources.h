// QV::VFXBehaviourResources: the material and texture one effect component draws its particles with,
// and the texture-animation values that go into the material's particle constants.
//
// The material is never null: a component that names no material, or one that does not load, draws with
// a generated particle material ("VFX_Generated"). A named material is used through a private copy, so
// the component's constants and switches never reach other users of the file's material. A texture that
// does not load is replaced by the renderer's fallback texture. Both failures are logged, never raised.
//
// Particle constant block (13 words), as the particle effect reads it:
//   word 1, 2   UV scrolling x, y (floats)
//   word 10     flip-book rate (float)
//   word 12     byte 1 flip-book columns, byte 2 flip-book rows, byte 3 the texture-animation flags
//
// Threads: loading is synchronous on the thread that assigns the parameter (a Lua call on the component).
// The graphics system is used inside its use-count bracket.
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {

class Material;
namespace Graphics {
class GpuResource;
}  // namespace Graphics

// The texture animation flags (the low byte of textureFlags).
inline constexpr std::uint32_t kVFXTextureFlipBook = 0x1;
inline constexpr std::uint32_t kVFXTextureUvScrolling = 0x4;

// The material slots the particle texture binds to.
inline constexpr std::int32_t kVFXSamplerSlot = 42;
inline constexpr std::int32_t kVFXImageSlot = 0;

// The constant-block words the texture animation writes.
inline constexpr int kVFXConstantUvScrollX = 1;
inline constexpr int kVFXConstantUvScrollY = 2;
inline constexpr int kVFXConstantFlipBookRate = 10;
inline constexpr int kVFXConstantFlipBookPacked = 12;

class VFXBehaviourResources {
public:
    // Empty names, blend mode 0, the generated material.
    VFXBehaviourResources();
    VFXBehaviourResources(const VFXBehaviourResources&) = delete;
    VFXBehaviourResources& operator=(const VFXBehaviourResources&) = delete;
    ~VFXBehaviourResources();

    // Binds the named material (a private copy), or keeps or makes the generated one when the name is
    // empty or does not load; then writes the texture-animation constants into it.
    void LoadMaterial();
    // Binds the named image with a default sampler (the fallback texture when it does not load).
    void LoadImage();
    // What the particles sample where the behaviour names no image, or its image did not load: the graphics
    // system's default texture, else the renderer's white image (a particle then keeps its vertex colour);
    // null before either exists.
    static Graphics::GpuResource* NoImageTexture();
    // Copy the values into the particle constant block (each write marks the block changed).
    void ApplyUVScrolling();
    void ApplyFlipBook();
    void ApplyTextureFlags();
    // The switches of the component: set or clear a material flag. Soft particles also copy the fade
    // distance and mark the material data for upload.
    void SetMaterialFlag(std::uint32_t flag, bool on);
    void SetSoftParticles(bool on);

    Material* GetMaterial() const { return m_material; }
    // Whether the material in use is the generated one (not a copy of a named material).
    bool IsGenerated() const { return m_generated; }

    std::string material;
    std::string image;
    std::string lastLoadedImage;  // the last name that loaded through the plain path
    std::int32_t blendMode = 0;
    qvV2 uvScrolling{0.0f, 0.0f};
    qvV4 flipBook{0.0f, 0.0f, 0.0f, 0.0f};  // frames x, frames y, rate, start
    float uniformTextureAnimation = 0.0f;  // 0.0 while the animation is uniform
    std::uint32_t flipBookStartFrame = 0;
    float softParticleDistance = 0.9f;
    std::uint32_t textureFlags = 0;        // kVFXTexture...

private:
    void UseGenerated();
    // The texture (may be null) into the material's image slot with a default sampler.
    void BindImage(Graphics::GpuResource* texture);

    Material* m_material = nullptr;  // one reference held; never null after construction
    bool m_generated = false;
};

}  // namespace QV

// A new particle material "VFX_Generated" (one reference): one pass of the blend mode, the effect
// "particles", flags 0x40000401.
QV::Material* qv_VFX_CreateGeneratedMaterial(int blendMode);
