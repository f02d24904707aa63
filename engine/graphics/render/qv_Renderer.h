// QV::Renderer: what every view's drawing shares. Its device resources (the blend-mode table, the three
// rasterizer sets, the comparison sampler, the dummy and default images, the default light constants),
// the screen-sized targets (the full and half "HDR target" and "linear_depth" with their views), the
// command processor it issues every device call through, the render-thread task list run at each frame
// start, the technique choice of shadow casting, and the coloured-mips textures.
//
// Blend modes: 22 states, the 11 modes with every channel written and the same 11 with red, green and
// blue only. Modes 7 and 8 are the state objects of modes 0 and 5. The table is shared by the process.
//
// Threads: every operation runs on the thread that holds the graphics-device lock, except QueueTask,
// which any thread may call (the list has its own lock), and BeginFrame, which takes both locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/graphics/device/qv_ConstantBuffer.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_TechniqueKey.h"
#include "engine/graphics/render/qv_View.h"

class qvD3D11BlendState;
class qvD3D11SamplerState;
class qvImage;

namespace QV {
class Lump;
class Material;
struct ModelPart;
}

namespace QV::Graphics {
class CommandProcessor;
class DepthStencil;
class Effect;
class RasterizerSet;
class RenderDevice;
}  // namespace QV::Graphics

namespace QV {

namespace Graphics {
class GpuResource;

// One item of a draw bucket as the renderer reads it: the material, the pipeline-state word hashed into
// the technique key, the skinning buffer, the mesh part, the lump of an item that draws one object (it
// draws itself through its lump object), and the rasterizer state bound for it.
struct BucketItem {
    Material* material = nullptr;
    std::uint32_t stateBits = 0;
    GpuResource* skinning = nullptr;
    ModelPart* part = nullptr;
    Lump* lump = nullptr;
    qvD3D11RasterizerState* rasterizer = nullptr;
};

// Where a range draws: the command processor and the view whose constants the effects read.
struct DrawTarget {
    CommandProcessor* processor = nullptr;
    View* view = nullptr;
};

// A pass of the frame: its name (profiling markers) and the flag byte folded into its technique keys.
struct DrawPass {
    const char* name = "";
    std::uint8_t flag = 0;
};
}  // namespace Graphics

// The effect parameter id of the skinning buffer ("bone_matrix_buffer").
inline constexpr std::int32_t kQvBoneMatrixBufferId = 56;
// The effect constant-buffer id of the view constants ("ViewportValues").
inline constexpr std::uint32_t kQvViewportValuesId = 1;

inline constexpr int kQvBlendModes = 11;
inline constexpr int kQvBlendModeOpaque = 9;
// The cache tag of the renderer's blend modes.
inline constexpr std::uint32_t kQvBlendModeTag = 255;
inline constexpr std::uint32_t kQvDefaultConstantBytes = 1024;
inline constexpr std::uint32_t kQvDefaultLightConstantBytes = 464;
// Material flags the shadow technique reads.
inline constexpr std::uint32_t kQvMaterialFlagShadowMask = 0x2;
inline constexpr std::uint32_t kQvMaterialFlagShadowTranslucent = 0x800000;

class Renderer : public Graphics::RendererBase {
public:
    Renderer();
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The graphics system's calls: the display's processor and device resources, the screen size, and the
    // release of everything made on the device.
    void AttachDisplay(Graphics::CommandProcessor* processor) override;
    void ResizeScreen(std::uint32_t width, std::uint32_t height) override { SetScreenSize(width, height); }
    void DetachDisplay() override;

    // Creates the device resources once; a second call returns at once (until ReleaseDeviceResources).
    void InitDeviceResources();
    // Releases them; a later InitDeviceResources (after a device re-creation) makes them again.
    void ReleaseDeviceResources();
    bool HasDeviceResources() const { return m_deviceResources; }
    // Forgets the processor's cache and the screen targets; the next SetScreenSize makes them again.
    void ResetForDevice();

    // Nothing when the size is the stored one; otherwise stores it and makes the screen targets.
    void SetScreenSize(std::uint32_t width, std::uint32_t height);
    // The size of the main view's screen targets (0 before the first SetScreenSize).
    std::uint32_t GetScreenWidth() const { return m_screenWidth; }
    std::uint32_t GetScreenHeight() const { return m_screenHeight; }
    void CreateScreenTargets(std::uint32_t width, std::uint32_t height);
    // The full-size "HDR target" and the half-size one with its view; nothing while one exists.
    void CreateHdrTargets(std::uint32_t width, std::uint32_t height);
    void ReleaseHdrTarget();

    // Resets the processor and gives it the built-in pixel-shader table.
    void SetCommandProcessor(Graphics::CommandProcessor* processor);
    Graphics::CommandProcessor* GetCommandProcessor() const { return m_processor; }

    // Queues a task for the next frame start (any thread).
    void QueueTask(std::function<void()> task);
    // Runs the queued tasks in order under the graphics-device lock, then counts the frame.
    void BeginFrame();
    std::uint32_t GetFrameCounter() const { return m_frameCounter; }

    // The state of a mode: above 10, mode 9 of the first half; else the first half when alpha is
    // written, the second when not.
    qvD3D11BlendState* GetBlendState(int mode, bool writeAlpha) const;
    // Binds the alpha-written state of modes 0..10 with the tag 255; a mode above 10 binds nothing.
    void SetBlendMode(Graphics::CommandProcessor& processor, int mode) const;

    // The shadow-casting technique key of a material: "ShadowMask" for flag 0x2, else
    // "ShadowTranslucent" for 0x800000, else "Shadow", folded with the state bits.
    Graphics::TechniqueKey SelectShadowTechnique(const Material* material, std::uint32_t stateBits) const;

    // Draws a range of bucket items: lump items through their lump object's Draw (the record {lump, mesh
    // part, material, 0, 0}), others by their material's technique for the pass, each pass applied. Items
    // without a material, a mesh part or a target view draw nothing.
    void DrawItems(const Graphics::DrawTarget& target, const Graphics::BucketItem* first,
                   const Graphics::BucketItem* end, const Graphics::DrawPass& pass);
    // The same for shadow casting, through the "shadows" effect and the lump objects' DrawDepth; nothing
    // without that effect.
    void DrawItemsShadow(const Graphics::DrawTarget& target, const Graphics::BucketItem* first,
                         const Graphics::BucketItem* end);
    // The linear-depth view takes the view's near and far distances (dirty when they changed) and its
    // constants are brought up to date.
    void ComputeLinearDepth(const Graphics::View& view);

    // How many passes the last DrawItems or DrawItemsShadow applied (tests and statistics).
    std::uint32_t GetAppliedPassCount() const { return m_appliedPasses; }

    // The cached texture of a size whose levels are cleared to 16 distinct colours; none on failure.
    qvImage* GetColouredMipsTexture(std::uint32_t width, std::uint32_t height);
    // A new, uncached 32 x 32 texture of six coloured levels (the caller's reference).
    qvImage* CreateDefaultColouredMipsTexture();

    qvImage* GetWhiteImage() const { return m_white; }
    qvImage* GetBlackImage() const { return m_black; }
    qvImage* GetDefaultImage() const { return m_defaultImage; }
    Graphics::DepthStencil* GetDummyShadow() const { return m_dummyShadow; }
    qvImage* GetHdrTarget() const { return m_hdrTarget; }
    Graphics::View* GetHalfResolutionView() const { return m_halfView.get(); }
    Graphics::View* GetLinearDepthView() const { return m_linearDepthView.get(); }
    Graphics::RasterizerSet* GetRasterizerSet(int index) const {
        return index >= 0 && index < 3 ? m_rasterizerSets[static_cast<std::size_t>(index)].get() : nullptr;
    }
    qvD3D11SamplerState* GetComparisonSampler() const { return m_sampler; }
    const Graphics::ConstantBuffer& GetDefaultConstants() const { return m_defaultConstants; }
    const Graphics::ConstantBuffer& GetDefaultLightConstants() const { return m_defaultLightConstants; }
    Graphics::Effect* GetShadowsEffect() const { return m_shadows.get(); }

private:
    void BuildBlendTable(Graphics::RenderDevice& device);
    void ReleaseBlendTable();
    qvImage* CreateColouredMips(std::uint32_t width, std::uint32_t height, const std::uint32_t* colours,
                                std::size_t count);

    bool m_deviceResources = false;
    Graphics::CommandProcessor* m_processor = nullptr;  // not owned
    std::uint32_t m_frameCounter = 0;
    std::uint16_t m_frameStamp = 0;
    qvImage* m_white = nullptr;
    qvImage* m_black = nullptr;
    qvImage* m_defaultImage = nullptr;
    Graphics::DepthStencil* m_dummyShadow = nullptr;
    std::map<std::pair<std::uint32_t, std::uint32_t>, qvImage*> m_colouredMips;
    std::array<std::unique_ptr<Graphics::RasterizerSet>, 3> m_rasterizerSets;
    qvD3D11SamplerState* m_sampler = nullptr;
    Graphics::ConstantBuffer m_defaultConstants;
    Graphics::ConstantBuffer m_defaultLightConstants;
    std::shared_ptr<Graphics::Effect> m_shadows;
    qvImage* m_hdrTarget = nullptr;
    std::unique_ptr<Graphics::View> m_halfView;
    std::unique_ptr<Graphics::View> m_linearDepthView;
    std::uint32_t m_screenWidth = 0;
    std::uint32_t m_screenHeight = 0;
    bool m_effectReloadPending = false;
    std::uint32_t m_appliedPasses = 0;

    std::mutex m_taskLock;
    std::vector<std::function<void()>> m_tasks;  // guarded by m_taskLock
};

}  // namespace QV

// Installs the maker with which the graphics system makes its renderer (engine start-up).
void qv_Renderer_InstallMaker();
// The graphics system's renderer, or null.
QV::Renderer* qv_GetRenderer();
