// Screenshots of player view 0: asked for in one frame (view 0 re-routed to the wanted size and an
// off-screen target borrowed from the compositor's pool), written at the end of the next rendered frame
// as a TGA file (the target read back through a CPU-readable staging copy, converted to
// B8G8R8X8 and written), after which view 0 is given the whole screen again.
//
// The copy into a CPU-readable image is the texture kit's capture, which makes its own staging texture
// for a target the CPU cannot read.
//
// The numbering comes from the local player's profile: "screenshot_index" names the file and moves on
// (1 after 9999); "screenshot_width" and "screenshot_height" give the size of a screenshot the player
// takes. A missing key reads 0.
//
// Failures show no message: a staging image, read-back or write that fails leaves no file, and the
// request is still deleted and the view restored.
//
// Threads: the main thread. The read-back and the write run under the graphics-device lock; the rest
// under one use of the graphic system.
#include "game/graphics/CGraphics.h"

#include <algorithm>
#include <cstdio>

#include "engine/content/lump/qv_Viewport.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_TextureFile.h"
#include "engine/graphics/data/qv_GraphicsFrame.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/render/qv_Compositor.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "game/core/IGameApplication.h"
#include "game/profile/CDeveloperSettings.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CProfileTree.h"
#include "platform/texconv/qvTex_Texture.h"

namespace {

constexpr std::int32_t kLastScreenshotIndex = 9999;
constexpr const char* kWidthKey = "screenshot_width";
constexpr const char* kHeightKey = "screenshot_height";
constexpr const char* kIndexKey = "screenshot_index";

std::int32_t ReadKey(QV::CDataObject* settings, const char* key) {
    QV::CDataObject* node = settings->FindNamed(key, false);
    return node ? node->GetInt() : 0;
}

// The target read back through a CPU-readable staging copy and written by the engine's picture writer
// (which converts it to B8G8R8X8); false (no file) when a step fails. A pooled target may be larger than the request: view 0 drew into its top-left
// width x height, and only that is written.
bool WriteTarget(qvImage* target, const std::string& fileName, std::int32_t width, std::int32_t height) {
    QV::Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
    if (!device || !device->GetDevice() || !target->texture) return false;
    qvGraphicsLockScope lock;
    qvTex::ScratchImage captured;
    if (qvD3D_Failed(qvTex::CaptureTexture(device->GetDevice(), device->GetImmediateContext(), target->texture, captured)))
        return false;
    if (!captured.GetImage(0, 0, 0)) return false;
    qvTex::Image drawn = *captured.GetImage(0, 0, 0);
    drawn.width = std::min(drawn.width, static_cast<std::size_t>(width));
    drawn.height = std::min(drawn.height, static_cast<std::size_t>(height));
    drawn.slicePitch = drawn.rowPitch * drawn.height;
    // The name is the data's ("\\" between folders).
    return qv_Texture_WriteImage(drawn, qv_Path_ToNative(fileName.c_str()).c_str(), kQvTextureFileTga);
}

}  // namespace

// View 0's viewport copied (camera, world, flags, colour and priority) into a viewport of the compositor
// that draws into the target, from the next frame until the capture retires it; it culls by size as
// view 0 on the whole screen does.
QV::Viewport* CGraphics::DrawViewZeroInto(QV::Compositor& compositor, qvImage* target, std::int32_t width,
                                          std::int32_t height) {
    QV::Viewport* source = GetView(0);
    QV::Viewport* copy = compositor.CreateViewport(0, source ? source->GetClassification() : 0, 0, 0,
                                                   std::uint32_t(width), std::uint32_t(height));
    if (!copy) return nullptr;
    // Made drawing to the screen; it draws into the target instead.
    compositor.RemoveViewport(copy);
    if (source) {
        QV::Viewport::Description description;
        description.width = std::uint32_t(width);
        description.height = std::uint32_t(height);
        description.camera = source->GetCameraLump();
        copy->Setup(description);
        copy->SetWorld(source->GetWorld());
        copy->SetFlags(source->GetFlags());
        copy->SetColour(source->GetColour());
        copy->SetPriority(source->GetPriority());
        // Lit as view 0 is: its own ambient, its fog and its shadow level.
        copy->SetAmbient(source->GetOwnAmbient());
        copy->SetFogColour(source->GetFogColour());
        copy->SetFogRange(source->GetFogStart(), source->GetFogEnd());
        copy->SetShadowLevel(source->GetShadowLevel());
    }
    // Objects too small to be seen are measured against the screen view 0 goes back to: a shot smaller
    // than the screen would otherwise leave out what the player sees (a car some way ahead).
    copy->SetCullingSize(m_width > 0.0f ? std::uint32_t(m_width) : 0u, m_height > 0.0f ? std::uint32_t(m_height) : 0u);
    copy->SetRenderedEachFrame(true);
    compositor.Attach(copy, compositor.GetView(target));
    return copy;
}

CGraphics::ScreenshotRequest::~ScreenshotRequest() {
    if (!target) return;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    QV::Renderer* current = use ? qv_GetRenderer() : nullptr;
    if (!current) return;
    if (viewport) current->GetCompositor().RetireViewport(viewport);
    current->GetCompositor().ReturnRenderTarget(target);
}

std::string CGraphics::ScreenshotName(std::int32_t index) {
    if (index < 0 || index > kLastScreenshotIndex) index = 0;
    char name[32];
    std::snprintf(name, sizeof name, "screenshot_%04d", static_cast<int>(index));
    return name;
}

std::int32_t CGraphics::NextScreenshotIndex(std::int32_t index) { return index >= kLastScreenshotIndex ? 1 : index + 1; }

QV::CDataObject* CGraphics::ScreenshotSettings() {
    IGameApplication* application = IGameApplication::GetInstance();
    PlayerProfile::CManager* manager = application ? application->GetProfileManager() : nullptr;
    PlayerProfile::CProfile* profile = manager ? manager->FindActiveProfile(0) : nullptr;
    return profile ? &profile->GetTree().GetDeveloperSettings().GetNode() : nullptr;
}

void CGraphics::TakeScreenshot() { TakeScreenshot(ScreenshotSettings()); }

void CGraphics::TakeScreenshot(QV::CDataObject* settings) {
    if (!settings) return;
    const std::int32_t width = ReadKey(settings, kWidthKey);
    const std::int32_t height = ReadKey(settings, kHeightKey);
    std::int32_t index = ReadKey(settings, kIndexKey);
    if (index < 0 || index > kLastScreenshotIndex) index = 0;
    const std::string name = ScreenshotName(index);
    settings->FindNamed(kIndexKey, true)->SetInt(NextScreenshotIndex(index));
    RequestScreenshot(name, width, height, nullptr);
}

void CGraphics::RequestScreenshot(const std::string& name, std::int32_t width, std::int32_t height, const void* data) {
    (void)data;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    auto request = std::make_unique<ScreenshotRequest>();
    request->fileName = name + ".tga";
    request->width = width;
    request->height = height;
    request->backBufferWidth = m_width;
    request->backBufferHeight = m_height;

    // View 0 at the wanted size, switched off while it draws off the screen.
    SetViewRect(0, 0.0f, m_height > 0.0f ? float(height) / m_height : 0.0f, 0.0f,
                m_width > 0.0f ? float(width) / m_width : 0.0f);
    DisableView(0);
    QV::Renderer* main = use ? qv_GetRenderer() : nullptr;
    const bool sized = width > 0 && height > 0;
    if (main && sized) {
        main->SetScreenSize(std::uint32_t(width), std::uint32_t(height));
        if (QV::PostProcessGenericInterface* post = qv_PostProcess_Get()) post->Resize(main, std::uint32_t(width), std::uint32_t(height));
    }
    // The pooled target that fits best. Without one the request of this size is made at once rather than
    // left to the pool's worker, which would come too late for this screenshot.
    if (main && sized) {
        QV::Compositor& compositor = main->GetCompositor();
        request->target = compositor.RequestRenderTarget(std::uint32_t(width), std::uint32_t(height));
        if (!request->target && QV::Compositor::ProcessRenderTargetRequests())
            request->target = compositor.RequestRenderTarget(std::uint32_t(width), std::uint32_t(height));
    }
    request->renderer = GetViewRenderer(0) ? GetViewRenderer(0) : main;
    if (request->target) request->viewport = DrawViewZeroInto(main->GetCompositor(), request->target, width, height);
    StopViewRendering(0);
    m_screenshot = std::move(request);
}

bool CGraphics::CaptureScreenshot(QV::Renderer* renderer) {
    (void)renderer;
    if (!m_screenshot) return false;
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    std::unique_ptr<ScreenshotRequest> request = std::move(m_screenshot);
    bool written = false;
    if (request->target && request->width > 0 && request->height > 0) written = WriteTarget(request->target, request->fileName, request->width, request->height);
    // left out(graphics/render): without an off-screen target (a size of 0, or one the device could not
    // make), the read-back of the request renderer's own render target after one queued rendering of view
    // 0: a view drawn on the screen ends in the display's back buffer, which the end-of-frame service has
    // presented before the capture runs, and the renderer's own screen targets hold only the unfinished
    // picture, so there is no finished picture to copy and no file is written.
    if (!written) qv_Log("screenshot: %s not written\n", request->fileName.c_str());
    // The copy of view 0 is retired and the target goes back to the pool it was borrowed from.
    QV::Renderer* main = use ? qv_GetRenderer() : nullptr;
    if (request->viewport && main) main->GetCompositor().RetireViewport(request->viewport);
    request->viewport = nullptr;
    if (request->target && main) {
        main->GetCompositor().ReturnRenderTarget(request->target);
        request->target = nullptr;
    }
    StartViewRendering(0);

    // View 0 gets the whole screen back, whatever it had before the request.
    SetViewRect(0, 0.0f, 1.0f, 0.0f, 1.0f);
    EnableView(0);
    const PlayerView* view = GetPlayerView(0);
    if (main && view && view->pixelWidth > 0 && view->pixelHeight > 0)
        main->SetScreenSize(std::uint32_t(view->pixelWidth), std::uint32_t(view->pixelHeight));
    if (main) {
        if (QV::PostProcessGenericInterface* post = qv_PostProcess_Get())
            post->Resize(main, std::uint32_t(request->backBufferWidth), std::uint32_t(request->backBufferHeight));
    }
    return written;
}

bool CGraphics::TakeScreenshotNow(const std::string& name, std::int32_t width, std::int32_t height) {
    RequestScreenshot(name, width, height, nullptr);
    qv_System_ClocksStep();
    qv_Graphics_FrameUpdate(true);
    qv_System_ServiceFrame(false);
    qv_System_FrameTick();
    return CaptureScreenshot(qv_GetRenderer());
}
