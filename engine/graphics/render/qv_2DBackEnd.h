// The renderer's 2D back end: the built-in pixel programs (a 43-slot table by id) and 2D vertex programs
// (one per 2D vertex format), the fixed 2D state (a scissored rasterizer without culling, depth off, and
// four 32-byte "PS2DItem" flag buffers), and the drawing of a 2D command list into its targets.
//
// A list draws item by item, and each device call is made only when its value changed since the last
// item: the target (a pooled view per target, handed back when the target changes), textures, samplers,
// blend state, flag buffer, pixel and vertex programs. The flag buffer of an item is 2x + y: x = 1 for
// premultiplied-alpha blending, y = 1 for a texture whose image flag byte D carries 0x20 (already
// premultiplied).
//
// A list whose header asks for HDR post-processing (classification 400 or more and a post-process
// context with HDR on) draws into a pooled off-screen target of the header's size, which the
// post-process system renders and which is then blitted onto the default target with premultiplied alpha.
//
// Threads: everything runs on the thread that holds the graphics-device lock (the rendering thread).
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/graphics/device/qv_DeviceRef.h"
#include "engine/graphics/render/qv_BuiltInVertexShaders.h"

class qvD3D11DepthStencilState;
class qvD3D11PixelShader;
class qvD3D11RasterizerState;
class qvD3D11SamplerState;
class qvD3D11VertexShader;
class qvImage;
struct qv2DCommand;

// The two sampler states a 2D command may bring instead of the cached variant of its settings.
struct qv2DSamplerSet {
    qvD3D11SamplerState* states[2];
};

namespace QV {
class IPPContext;
class Renderer;
}  // namespace QV

namespace QV::Graphics {

class GpuResource;
class RenderDevice;

// One built-in pixel program: its table slot (-1 ends the table) and its compiled container.
struct EmbeddedShaderDesc {
    std::int32_t id;
    const std::uint8_t* bytecode;
    std::uint32_t size;
};

inline constexpr std::uint32_t kQvPixelShaderTableSlots = 43;
// Texture slots a 2D item binds at most (its image, the chained images and the mask).
inline constexpr std::uint32_t kQv2DTextureSlots = 128;
inline constexpr std::uint32_t kQv2DFlagBufferBytes = 32;
inline constexpr std::uint32_t kQv2DFlagBufferSlot = 2;
inline constexpr std::uint32_t kQv2DViewConstantSlot = 1;
inline constexpr std::uint8_t kQv2DStencilRef = 255;
// Headers of this classification or more may draw off-screen for HDR post-processing.
inline constexpr std::int32_t kQv2DOffscreenClassification = 400;
// Pixel programs PixelShaderFor chooses.
inline constexpr std::int32_t kQv2DShaderTextured = 4;
inline constexpr std::int32_t kQv2DShaderColour = 6;
inline constexpr std::int32_t kQv2DShaderMasked = 9;
inline constexpr std::int32_t kQv2DShaderAlphaTexture = 15;
// BlitImage results.
inline constexpr int kQv2DBlitDone = 0;
inline constexpr int kQv2DBlitNoVertices = 10;
inline constexpr int kQv2DBlitNotReady = 30;
// The blend index of premultiplied alpha in the renderer's blend table.
inline constexpr std::uint32_t kQv2DBlendPremultiplied = 10;

// The table of built-in pixel programs, ended by {-1, null, 0}: each id once, every id below 43.
const EmbeddedShaderDesc* GetEmbeddedShaderTable();
// Creates the table's programs into the empty slots of `table` (slots already filled, null bytecode or
// size 0 are skipped); the number created.
std::uint32_t LoadEmbeddedShaders(DeviceRef<qvD3D11PixelShader>* table, RenderDevice& device);

// What a 2D list draws for: the viewport record that heads it.
struct TwoDListHeader {
    std::int32_t classification = 0;
    // The viewport rectangle (x, y, width, height) that clips the list on the default target.
    bool hasClip = false;
    std::int32_t clip[4] = {0, 0, 0, 0};
    // The header's size (an off-screen target's).
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    IPPContext* postProcess = nullptr;
    // The list's default target; null: the graphics system's current one (the back buffer's image).
    qvImage* target = nullptr;
};

// A screen quad drawn with a built-in program: its program, sampler selectors (variant (first 2: 8) |
// (second 1: 6) of the sampler cache), extra pixel resources at slots 1..16, its pixel constants (up to
// 1039 bytes; whole 16-byte rows are uploaded, under 16 nothing), optional destination corners in pixels
// and source corners in texels, the divisor of the second texture pair (0 acts as 1) and alpha blending.
struct ScreenQuadDesc {
    std::int32_t program = 0;
    std::int32_t samplerFirst = 0;
    std::int32_t samplerSecond = 0;
    std::vector<std::pair<std::uint32_t, GpuResource*>> resources;
    const void* constants = nullptr;
    std::uint32_t constantBytes = 0;
    bool hasDestination = false;
    float destination[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x0, y0, x1, y1
    bool hasSource = false;
    float source[4] = {0.0f, 0.0f, 0.0f, 0.0f};       // s0, t0, s1, t1
    std::uint16_t divisor = 1;
    bool alphaBlend = false;
};

// A vertex of DrawTriangles2D's position list: x, y in target units 0..1, a word not read, 0xAARRGGBB.
struct ScreenTriangleVertex {
    float x;
    float y;
    std::uint32_t unused;
    std::uint32_t colour;
};

class TwoDBackEnd {
public:
    TwoDBackEnd();
    ~TwoDBackEnd();
    TwoDBackEnd(const TwoDBackEnd&) = delete;
    TwoDBackEnd& operator=(const TwoDBackEnd&) = delete;

    // The built-in pixel programs into their empty slots and the 2D vertex programs that are missing (with
    // their input layouts); the number of programs created.
    std::uint32_t Create2DShaders(RenderDevice& device);
    void Release2DShaders();
    // The fixed 2D state, once (a later call does nothing until Destroy2DState); the flag buffers filled.
    void Create2DState(Renderer& renderer, RenderDevice& device);
    void Destroy2DState();
    bool Has2DState() const { return m_rasterizer != nullptr; }

    // The pixel-program table (43 slots) the command processor selects from by index.
    const std::array<qvD3D11PixelShader*, kQvPixelShaderTableSlots>& GetPixelShaderTable() const { return m_table; }
    qvD3D11PixelShader* GetPixelShader(std::uint32_t id) const { return id < kQvPixelShaderTableSlots ? m_table[id] : nullptr; }
    // The 2D vertex program of a vertex format (0x0801, 0x2801, 0x4801), else null.
    qvD3D11VertexShader* GetVertexShader(std::uint32_t format) const;
    qvD3D11RasterizerState* GetRasterizerState() const { return m_rasterizer; }
    qvD3D11DepthStencilState* GetDepthState() const { return m_depth; }
    const ConstantBuffer& GetFlagBuffer(std::uint32_t index) const { return m_flags[index & 3]; }

    // Draws the list (the header and its first command) through the renderer's processor.
    void Draw2DList(Renderer& renderer, const TwoDListHeader& header, qv2DCommand* first);
    // The image as a textured quad at (x, y); a size of 0 x 0 is the image's own, a null source the whole
    // image (x0, y0, x1, y1 in pixels). kQv2DBlitNotReady when the image is not ready,
    // kQv2DBlitNoVertices when no dynamic vertices could be had.
    int BlitImage(Renderer& renderer, float x, float y, float width, float height, const float* source,
                  qvImage* image, std::uint32_t blend);

    // The item's explicit program, else 6 without an image, 15 for the single-channel formats 3, 10 and
    // 13, else 4.
    static std::int32_t PixelShaderFor(const qv2DCommand& item);
    // The cached sampler variant of the settings: linear for filter 1, clamp in U / V for address 3.
    static int SamplerVariantFor(std::int32_t filter, std::int32_t addressU, std::int32_t addressV);

    // Chains longer than the texture slots, logged once per back end (tests).
    std::uint32_t GetLongChainCount() const { return m_longChains; }
    // The 3D scenes of viewport items drawn so far.
    std::uint32_t GetSceneCount() const { return m_scenes; }

private:
    struct Cache;
    void ForgetCache(Cache& cache) const;

    std::array<DeviceRef<qvD3D11PixelShader>, kQvPixelShaderTableSlots> m_shaders;
    std::array<qvD3D11PixelShader*, kQvPixelShaderTableSlots> m_table{};
    qvBuiltInVertexShaders m_vertexShaders;  // the three 2D formats' programs, made by Create2DShaders
    std::array<bool, 3> m_addedLayouts{};  // the input layouts the vertex programs' creation cached
    qvD3D11RasterizerState* m_rasterizer = nullptr;
    qvD3D11DepthStencilState* m_depth = nullptr;
    std::array<ConstantBuffer, 4> m_flags;
    std::uint32_t m_longChains = 0;
    std::uint32_t m_scenes = 0;
    bool m_loggedLongChain = false;
};

}  // namespace QV::Graphics
