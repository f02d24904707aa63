// The kit post-process system: its life cycle and the frame render through the kit.
#include "engine/graphics/post/qv_YebisPostProcessSystem.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>

#include "engine/content/lump/qv_Viewport.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_TextureFile.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/post/qv_Smaa.h"
#include "engine/graphics/post/qv_YebisPPContext.h"
#include "engine/graphics/post/qv_YebisScript.h"
#include "engine/graphics/render/qv_2DBackEnd.h"
#include "engine/graphics/render/qv_GBuffer.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/time/qv_DateTime.h"
#include "engine/system/time/qv_Time.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/postfx/qvPfx_Context.h"

#include <lua.hpp>

namespace QV {

namespace {

// Finishes a frame by sending its HDR image through an external effects kit, or by a plain copy
// when the kit is disabled or cannot run. Render first applies anti-aliasing, then picks one of
// these ways out; RenderWithKit turns the viewport's script and the global settings into named kit
// calls and applies them together. The kit instance and the saved exposure are shared by the whole
// process, while contexts belong to the system that made them. InitialiseKit must have succeeded
// before the kit is used, and Resize runs it again because the kit's device resources are dropped
// there.
PPFX::IPfxContext* g_kit = nullptr;
// A positive value is handed over once: RenderWithKit uses it as the next automatic exposure and
// then stores -1, which means the kit's own exposure counts from there on.
float g_savedExposure = YebisPostProcessSystem::kInitialExposure;

constexpr float kDefaultStep = 0.033333f;
constexpr float kLongestStep = 0.2f;
constexpr std::int32_t kDebugDisplayProgram = 40;
// These three counts are the Direct3D 11 limits per shader stage: 14 constant buffers, 16 samplers
// and 128 shader resources.
constexpr std::uint32_t kNullConstantBuffers = 14;
constexpr std::uint32_t kSamplerSlots = 16;
constexpr std::uint32_t kResourceSlots = 128;

// The frame step the kit animates with: the frame's step, unless it is 0, not a number or a stall. While a
// recording plays back, the recorded raw step: the smoothed one would animate the effects at a rate the
// recorded frames never had.
float FrameStep() {
    const float step = qv_Time_IsReplayPlaying() ? qv_Time_GetRawFrameDelta() : std::fabs(qv_Time_GetFrameDelta());
    // Written as negated comparisons so that a value that is not a number fails too. A step of
    // 0.016 passes, while 0 and 0.5 both become 0.033333. The result is above 0, which lets
    // RenderWithKit divide by it.
    if (!(step > 0.0f) || !(step < kLongestStep)) return kDefaultStep;
    return step;
}

// The engine's render state made to match the device again after the kit changed it behind its back.
void ResetRenderState(Graphics::CommandProcessor& processor) {
    // The constant buffers are cleared straight on the device context, so they need this null
    // check; the remaining steps go through the processor.
    qvD3D11DeviceContext* device = processor.GetContext();
    if (device) {
        qvD3D11Buffer* none[kNullConstantBuffers] = {};
        device->SetConstantBuffers(kQvD3D11StageVertex, 0, kNullConstantBuffers, none);
        device->SetConstantBuffers(kQvD3D11StagePixel, 0, kNullConstantBuffers, none);
    }
    processor.DirectSetVertexShader(nullptr);
    processor.DirectSetGeometryShader(nullptr);
    processor.DirectSetPixelShader(nullptr);
    for (std::uint32_t slot = 0; slot < kSamplerSlots; ++slot) {
        qvD3D11SamplerState* none = nullptr;
        processor.SetVertexSamplers(slot, 1, &none);
        processor.SetPixelSamplers(slot, 1, &none);
    }
    // Nulls in every slot drop the images the kit read from. Direct3D 11 does not allow an image
    // to be bound for reading while it is a render target, and the next passes may draw into one
    // of them.
    Graphics::GpuResource* resources[kResourceSlots] = {};
    processor.ForceVertexShaderResources(0, kResourceSlots, resources);
    processor.ForcePixelShaderResources(0, kResourceSlots, resources);
    processor.Reset();
}

int PostFxThunk(CLuaStack& stack) { return YebisScript::ModuleHandler(stack); }

}  // namespace

// The script registration is skipped quietly when there is no active data service or no script
// state; the system still works, but scripts then get no post_fx from here.
YebisPostProcessSystem::YebisPostProcessSystem(const PostProcessSettings& settings) : PostProcessGenericInterface(settings) {
    {
        qvServiceUseGuard<ActiveDataService> use(ActiveDataService::Instance());
        if (auto* lua = use ? static_cast<CLua*>(use->GetScriptState()) : nullptr) {
            lua_State* L = lua->GetLuaState();
            // The new table is pushed on the Lua stack and lua_setglobal pops it again, so the
            // stack ends as it began. An earlier global of that name is replaced.
            lua_newtable(L);
            lua_setglobal(L, "post_process");
            lua->registerFunction("post_fx", &PostFxThunk);
        }
    }
    g_savedExposure = kInitialExposure;
}

// The order matters at the end: each context gives its script reference back when deleted, so the
// script registry is cleared after them. The kit is shut down before it is deleted.
YebisPostProcessSystem::~YebisPostProcessSystem() {
    if (g_kit) {
        g_kit->Uninitialize();
        delete g_kit;
        g_kit = nullptr;
    }
    m_antiAliasing.reset();
    // Contexts that nobody passed to DestroyContext are deleted here, so pointers from
    // CreateContext must not be used after the system is gone.
    for (IPPContext* context : m_contexts) delete context;
    m_contexts.clear();
    YebisScript::ClearRegistry();
}

PPFX::IPfxContext* YebisPostProcessSystem::GetKit() { return g_kit; }
float YebisPostProcessSystem::GetSavedExposure() { return g_savedExposure; }

// The reference from FindOrLoad passes to the new context, which releases it in its destructor. If
// the allocation fails no context exists to do that, so it is given back here.
IPPContext* YebisPostProcessSystem::CreateContext(const char* script) {
    YebisScript* held = YebisScript::FindOrLoad(script);
    auto* context = new (std::nothrow) YebisPPContext(held);
    if (!context) {
        held->Release();
        return nullptr;
    }
    // Membership in this set is what DestroyContext and Render go by to recognise a context as one
    // of this system's.
    m_contexts.insert(context);
    return context;
}

// Null and contexts not in the set are ignored. Erasing before deleting means that a second call
// with the same pointer finds nothing and returns.
void YebisPostProcessSystem::DestroyContext(IPPContext* context) {
    if (!context || m_contexts.erase(context) == 0) return;
    delete context;
}

// Returns true without doing anything while the system is disabled, so true does not prove that
// the kit is ready; m_kitReady tells that. The kit object is created once and reused by later
// calls.
bool YebisPostProcessSystem::InitialiseKit(Renderer* renderer) {
    if (!IsEnabled()) return true;
    if (!g_kit) g_kit = PPFX::IPfxContext::Instantiate();
    qvImage* hdr = renderer ? renderer->GetHdrTarget() : nullptr;
    // Without an HDR target the kit is marked as not ready, but the object stays, and Render tries
    // again on the next frame.
    if (!hdr) {
        m_kitReady = false;
        return false;
    }
    PPFX::DeviceParameters device;
    Graphics::CommandProcessor* processor = renderer->GetCommandProcessor();
    device.deviceContext = processor ? processor->GetContext() : nullptr;
    device.gpuCount = GetSettings().multiGpu ? 2u : 1u;
    device.sceneTargetView = hdr->GetRenderTargetViewCount() ? hdr->GetRenderTargetView(0) : nullptr;
    PPFX::InitializeParameters parameters;
    parameters.fields[0] = 2;
    parameters.fields[1] = GetSettings().kitParameter;
    parameters.fields[2] = 3;
    // The kit reports success as 0, hence the comparison.
    m_kitReady = g_kit->Initialize(device, GetSettings().firstKitQuality, GetSettings().secondKitQuality,
                                   kInitialiseFlags, parameters) == 0;
    return m_kitReady;
}

void YebisPostProcessSystem::SetEnabled(Renderer* renderer, bool enable, int /*flag*/) {
    // Enabled counts as current only if the kit exists too. With the flag already set but no kit
    // yet, a call to enable still goes on to InitialiseKit.
    const bool current = g_kit && IsEnabled();
    if (enable == current) return;
    // Must come before InitialiseKit, which returns at once while the flag is off.
    SetEnabledFlag(enable);
    // Disabling frees the kit's device resources but keeps the kit object itself, so enabling
    // again only has to initialise it.
    if (enable)
        InitialiseKit(renderer);
    else if (g_kit)
        g_kit->UninitializeDeviceResources();
}

// Drops what the kit built for the old size, brings the anti-aliasing images to the new one, and
// starts the kit again on the renderer's HDR target.
void YebisPostProcessSystem::Resize(Renderer* renderer, std::uint32_t width, std::uint32_t height) {
    if (IsEnabled() && g_kit) {
        // Read before the device resources go, so that RenderWithKit can continue from this
        // exposure instead of adapting afresh after a change of size.
        g_savedExposure = g_kit->GetCurrentExposure(-1);
        g_kit->UninitializeDeviceResources();
        m_kitReady = false;
    }
    {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        // The anti-aliasing resources are first made here, so Render does without anti-aliasing
        // until the first Resize. They are kept up to date even while the system is disabled,
        // because Render uses them in that case too.
        if (m_antiAliasing)
            m_antiAliasing->Resize(width, height);
        else if (Graphics::RenderDevice* device = use ? use->GetRenderDevice() : nullptr)
            m_antiAliasing = std::make_unique<SmaaResources>(*device, width, height);
    }
    InitialiseKit(renderer);
}

// With an effect in the viewport's context, the work is left to its Apply. In the other cases the
// auxiliary image is set to null, so that an image from another viewport or an earlier frame is
// not used by mistake.
void YebisPostProcessSystem::PrepareAmbientOcclusion(Renderer* renderer, Viewport* viewport) {
    if (!renderer) return;
    IPPContext* context = viewport ? viewport->GetPostProcessContext() : nullptr;
    PPEffect* effect = context ? context->GetEffect() : nullptr;
    if (effect) {
        effect->Apply(renderer, viewport);
        return;
    }
    renderer->SetAuxiliaryImage(nullptr);
}

// Runs when the viewport carries the dump flag. The output image serves only to tell file names
// apart; the pixels written are those of source.
void YebisPostProcessSystem::WriteRawHdrDump(const qvImage* source, const qvImage* output, YebisPPContext& context) {
    Viewport* viewport = context.GetViewport();
    if (!viewport || !(viewport->GetFlags() & kQvViewportFlagRawHdrDump)) return;
    QV::DateTime now;
    now.SetToNow();
    char name[96];
    // An output at address 0x1A2B and a time of 14:05:09 give Raw_HDR_Dump_1A2B_Time(14.5.9); the
    // numbers are not padded.
    std::snprintf(name, sizeof name, "Raw_HDR_Dump_%llX_Time(%u.%u.%u)",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(output)), now.hour, now.minute,
                  now.second);
    if (!source || !qv_Texture_SaveToFile(source->texture, name, kQvTextureFileDds))
        qv_Log("post-processing: the raw HDR dump %s.dds could not be written", name);
    // One dump a request, written or not.
    viewport->SetFlags(viewport->GetFlags() & ~kQvViewportFlagRawHdrDump);
}

// Ends in one of three ways: an effect's own picture, a plain copy to the output, or the kit.
// Whichever comes first in the steps below returns.
void YebisPostProcessSystem::Render(Renderer* renderer, Graphics::View* view, IPPContext* base, qvImage* source) {
    if (!renderer || !view || !base) return;
    // Only a context this system made is a post-process context of its own kind.
    QV_ASSERT_MSG(m_contexts.count(base) != 0, "a context this system made");
    // The cast holds because CreateContext puts nothing but YebisPPContext objects into the set
    // checked above.
    auto& context = static_cast<YebisPPContext&>(*base);
    // 1. An effect that wants its own result shown.
    if (PPEffect* effect = context.GetEffect(); effect && effect->IsDebugDisplayOn()) {
        qvImage* shown = renderer->GetAuxiliaryImage() ? renderer->GetAuxiliaryImage() : renderer->GetWhiteImage();
        // If neither the auxiliary nor the white image exists, nothing is drawn here and the frame
        // goes on as usual.
        if (shown) {
            Graphics::ScreenQuadDesc desc;
            desc.program = kDebugDisplayProgram;
            renderer->DrawImage(*view, shown, desc);
            return;
        }
    }
    // The kit keeps separate exposure and focus for a source of the caller's own (effect view 1).
    const bool ownSource = source && source != renderer->GetHdrTarget();
    // The ownSource test has to come before this default and before anti-aliasing, which replaces
    // source with its own output; tested later, every anti-aliased frame would look like a
    // caller's own source.
    if (!source) source = renderer->GetHdrTarget();
    Graphics::CommandProcessor* processor = renderer->GetCommandProcessor();
    if (!processor) return;
    std::int32_t rect[4];
    view->GetViewport(rect);
    {
        qvGraphicsLockScope lock;
        view->Bind(*processor);
        // The viewport is x, y, width, height but the scissor takes left, top, right, bottom: 100,
        // 50, 800, 600 becomes 100, 50, 900, 650.
        processor->DirectSetScissor(rect[0], rect[1], rect[0] + rect[2], rect[1] + rect[3]);
    }
    // Anti-aliasing runs whether the system is enabled or not; its result is the source from here on.
    if (IsAntiAliasingAllowed() && context.IsAntiAliasingOn() && m_antiAliasing && source)
        source = m_antiAliasing->Run(*renderer, *processor, source, rect);
    // Also true for a caller's own source without anti-aliasing; the view is then simply bound a
    // second time.
    if (source != renderer->GetHdrTarget()) {
        // The output targets again: the passes bound their own.
        qvGraphicsLockScope lock;
        view->Bind(*processor);
    }
    // The system's switch and the script's HDR switch each lead to the plain copy. The source may
    // already be the anti-aliased image, so smoothing is not lost on this path.
    if (!IsEnabled() || !context.IsHDREnabled()) {
        qv_PostProcess_CopyToOutput(renderer, view, source);
        return;
    }
    // A kit that failed to start is tried again on every frame that gets this far, so it recovers
    // by itself once an HDR target exists.
    if (!g_kit || !m_kitReady) InitialiseKit(renderer);
    // A kit that could not start has nothing sound to work on: the plain copy instead.
    if (!m_kitReady || !g_kit) {
        qv_PostProcess_CopyToOutput(renderer, view, source);
        return;
    }
    // Placed after anti-aliasing and before the kit, so the file holds the image the kit is about
    // to receive.
    WriteRawHdrDump(source, view->GetTarget(0), context);
    if (source && source->sampleCount > 1) {
        // Nothing fills the context's resolve image, so a multisampled source cannot reach the kit.
        static bool reported = false;
        // The flag is static, so the message is logged once per process and not once per frame or
        // viewport.
        if (!reported) qv_Log("post-processing: a multisampled source has no resolve image; copied plainly");
        reported = true;
        qv_PostProcess_CopyToOutput(renderer, view, source);
        return;
    }
    RenderWithKit(renderer, *view, context, source, ownSource);
}

// Dereferences g_kit at once, so Render calls it only after checking that the kit exists and is
// ready. The calls below hand over values; the drawing comes from ApplyEffects at the end. A null
// source, output or depth is passed on as a null handle with zero sizes.
void YebisPostProcessSystem::RenderWithKit(Renderer* renderer, Graphics::View& view, YebisPPContext& context,
                                           qvImage* source, bool ownSource) {
    QV_ASSERT_MSG(renderer, "RenderWithKit needs its renderer");
    PPFX::IPfxContext& kit = *g_kit;
    const YebisScript& s = *context.GetScript();
    const PostProcessSettings& settings = GetSettings();
    const double index = ownSource ? 1.0 : 0.0;
    // The length serves only as a switch: a source at exactly (0, 0, 0) turns light shafts off.
    const float lightShaftLength = std::sqrt(m_lightShaftSource.x * m_lightShaftSource.x +
                                             m_lightShaftSource.y * m_lightShaftSource.y +
                                             m_lightShaftSource.z * m_lightShaftSource.z);
    // Each effect needs the system enabled, its own global setting and the viewport script's
    // consent. Light shafts share the global glare setting.
    const bool glare = settings.enabled && settings.glare && s.glareShape != 0;
    const bool lightShafts = settings.enabled && settings.glare && s.godrayEnabled && lightShaftLength != 0.0f;
    const bool motionBlur = settings.enabled && settings.motionBlur && s.motionblurEnabled;
    const bool depthOfField = settings.enabled && settings.depthOfField && s.dofEnabled;
    const bool colourCorrection = settings.enabled && settings.colourCorrection && s.enableColCorrection;
    const bool chromatic = settings.enabled && settings.chromaticAberration && s.enableChrAberration;
    const float dt = FrameStep();
    // A positive gamma in the global settings overrides the script's; 0 or less leaves the choice
    // to the script.
    const double gamma = settings.gamma > 0.0f ? settings.gamma : s.tonemapGamma;
    // Scales the script's shutter speed by how the frame compares with a sixtieth of a second: a
    // step of 0.033333 halves it, so a speed of 1 becomes about 0.5.
    const double shutter = 0.016666 / dt * s.blurShutterSpeed;
    // Called before the cameras are read below, and also while motion blur is off, so that the
    // first blurred frame already has a previous camera to compare with.
    context.UpdateCameraHistory(view);

    // 1-5: the view, the destination, the source, the scales and the step.
    kit.Set("SetActiveView", {index});
    qvImage* output = view.GetTarget(0);
    const double outputWidth = output ? output->width.load() : 0.0;
    const double outputHeight = output ? output->height.load() : 0.0;
    kit.SetWithHandles("SetDestination", {output && output->GetRenderTargetViewCount() ? output->GetRenderTargetView(0) : nullptr},
                       {outputWidth, outputHeight, output ? static_cast<double>(output->hardwareFormat) : 0.0,
                        output ? static_cast<double>(output->sampleCount) : 1.0,
                        output ? static_cast<double>(output->sampleQuality) : 0.0});
    kit.SetWithHandles("SetEffectSource", {source ? source->GetView() : nullptr},
                       {source ? static_cast<double>(source->width.load()) : 0.0,
                        source ? static_cast<double>(source->height.load()) : 0.0,
                        source ? static_cast<double>(source->viewFormat) : 0.0});
    std::int32_t rect[4];
    view.GetViewport(rect);
    // The share of the output that the viewport covers: 960 of 1920 pixels gives 0.5. Without an
    // output the width is 0 and the scale becomes 0 instead of a division by zero.
    const double scaleX = outputWidth > 0.0 ? rect[2] / outputWidth : 0.0;
    const double scaleY = outputHeight > 0.0 ? rect[3] / outputHeight : 0.0;
    kit.Set("SetRenderSceneViewportScale", {scaleX, scaleY, 0.0, 0.0});
    kit.Set("SetDestinationViewportScaleOffset", {scaleX, scaleY, 0.0, 0.0});
    kit.Set("SetFrameStep", {dt});

    // 6. Depth of field.
    kit.Set("SetDepthOfFieldEnable", {depthOfField ? 1.0 : 0.0});
    if (depthOfField) {
        // A fixed focus needs automatic focus off and a distance of at least 0. A negative
        // distance selects automatic focus even if the script has it switched off.
        if (!s.enableAutoFocus && s.dofFocusDistance >= 0.0f) {
            kit.Set("SetAutoFocusEnable", {index, 0.0});
            kit.Set("SetFocus", {s.dofFocusDistance, s.dofApertureNumber, 0.024});
        } else {
            // The distance the kit has reached so far is handed back to it as the lens focus, so
            // the lens call does not make the focus jump.
            const float focus = kit.GetCurrentFocusDistance(-1);
            kit.Set("SetAutoFocusEnable", {index, 1.0});
            kit.Set("SetAutoFocusParameters", {index, s.doNotPassoverFocus ? 1.0 : 0.0, s.dofFocusSensitivity, s.dofFocusSpeedlimit});
            kit.Set("SetLens", {focus, s.dofApertureNumber, 0.5, 0.024});
        }
        kit.Set("SetAutoFocusScreenPosition", {index, s.dofScreenPos.x, s.dofScreenPos.y});
        kit.Set("SetDepthOfFieldValue", {0.1});
    }

    // 7-8. The kit's own anti-aliasing stays off; motion blur.
    kit.Set("SetAntialiasEnable", {0.0});
    kit.Set("SetMotionBlurEnable", {motionBlur ? 1.0 : 0.0});
    // May be null although motion blur is on; the test below then takes the plain blur settings of
    // the else branch.
    qvImage* velocity = motionBlur ? GetVelocityImage() : nullptr;
    if (velocity) {
        const float scale = kit.GetVelocityScale();
        kit.SetWithHandles("SetVelocitySource", {velocity->GetView()},
                           {2.0, static_cast<double>(velocity->width.load()), static_cast<double>(velocity->height.load()),
                            static_cast<double>(velocity->viewFormat), 1.0, scale * 0.5, -0.5, 1.0});
        const PPCameraValues& now = context.GetCameraValues();
        const PPCameraValues& before = context.GetPreviousCameraValues();
        kit.Set("SetCurrentCamera", {now.nearPlane, now.farPlane, now.fov});
        kit.Set("SetPreviousCamera", {before.nearPlane, before.farPlane, before.fov});
        const qvM44& m = context.GetCameraMatrix();
        const qvM44& p = context.GetPreviousCameraMatrix();
        // The sixteen elements go row by row, followed by an extra 1.0; the previous matrix below
        // uses the same layout, and both must keep to it to be comparable.
        kit.Set("SetCurrentCameraMatrix", {m.m[0][0], m.m[0][1], m.m[0][2], m.m[0][3], m.m[1][0], m.m[1][1], m.m[1][2], m.m[1][3],
                                           m.m[2][0], m.m[2][1], m.m[2][2], m.m[2][3], m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3], 1.0});
        kit.Set("SetPreviousCameraMatrix", {p.m[0][0], p.m[0][1], p.m[0][2], p.m[0][3], p.m[1][0], p.m[1][1], p.m[1][2], p.m[1][3],
                                            p.m[2][0], p.m[2][1], p.m[2][2], p.m[2][3], p.m[3][0], p.m[3][1], p.m[3][2], p.m[3][3], 1.0});
        kit.Set("SetBlurFalloff", {s.blurFalloffStart, s.blurFalloffEnd});
        kit.Set("SetMotionBlurMode", {2.0});
        kit.Set("SetBlur", {shutter, s.blurMaxlength, static_cast<double>(s.blurSamples),
                            static_cast<double>(s.blurMaxRecurences), s.blurSampleinterleaved});
        kit.Set("SetCameraMotionThresholds", {s.camRotThreshold, s.camTransThreshold, s.cameraOnlyMoved ? 1.0 : 0.0});
        kit.Set("SetVelocityMask", {s.velmaskDotThreshold, s.velmaskDistThreshold, s.velmaskTargetDistance});
    } else {
        kit.Set("SetBlur", {shutter, 0.1, -1.0, -1.0, 1.0});
    }

    // 9. Exposure and tone mapping.
    constexpr double kLowestFloat = -3.4028235e38;
    // As with focus, a fixed value needs the automatic mode off and an exposure of at least 0.
    // This branch leaves g_savedExposure alone, so a saved value waits until automatic exposure is
    // used.
    if (!s.enableAutoExposure && s.tonemapExposure >= 0.0f) {
        kit.Set("SetAutoExposureEnable", {index, 0.0});
        kit.Set("SetToneMapping", {s.tonemapExposure, gamma, static_cast<double>(s.tonemapFunc), s.tonemappingFactor, kLowestFloat});
    } else {
        // If Resize saved 1.8, this frame starts from 1.8; the next one finds -1 here and asks the
        // kit for its current exposure.
        const float exposure = g_savedExposure > 0.0f ? g_savedExposure : kit.GetCurrentExposure(-1);
        g_savedExposure = -1.0f;
        // Glare luminance counts towards middle grey only if the script wants it and glare is
        // really on this frame; otherwise 0 is sent.
        const double glareLuminance = s.glareAffectsMidgray && glare ? s.glareLuminance : 0.0;
        kit.Set("SetAutoExposureEnable", {index, 1.0});
        kit.Set("SetToneMapping", {exposure, gamma, static_cast<double>(s.tonemapFunc), s.tonemappingFactor, kLowestFloat});
        kit.Set("SetExposureDelay", {index, 0.0, s.autoExposureDelay});
        kit.Set("SetExposureRange", {index, s.tonemapExposureRange.x, s.tonemapExposureRange.y});
        kit.Set("SetAdaptation", {index, s.adaptationSensitivity, s.adaptationScale, s.adaptationSpeedLimit, -1.0, 1.0, -1.0,
                                  s.lightDarkBorder});
        kit.Set("SetMiddleGray", {index, s.middleGray, glareLuminance});
        const qvV4& area = s.meteringXyWidthHeight;
        // The kit receives z and w before x and y, the two halves of the script's vector swapped.
        // The name of the field gives x and y first, so keep the swap when editing.
        kit.Set("SetMeteringArea", {index, area.z, area.w, area.x, area.y});
        kit.Set("SetAdaptation", {index, s.adaptationSensitivity, s.adaptationScale, s.adaptationSpeedLimit, -1.0, -1.0, -1.0, 1.0});
    }

    // 10. Glare.
    if (glare) {
        kit.Set("SetGlareShape", {static_cast<double>(s.glareShape)});
        kit.Set("SetGlareParameters", {s.glareLuminance, s.glareThreshold, 1.0, s.glareRemapFactor});
        kit.Set("SetGlareResultBlur", {s.glareResultBlur});
        kit.Set("SetGlareStarSoftness", {s.glareStarSoftness});
        kit.Set("SetGlareNumBloomLevels", {static_cast<double>(s.glareNumBloomLevels)});
        kit.Set("SetGlareBloomGamma", {s.glareBloomGamma});
        kit.Set("SetGlareStarFilterThreshold", {s.glareStarFilterThresh});
        kit.Set("SetGlareBloomFilterThreshold", {s.glareBloomFilterThresh});
        kit.Set("SetGlareGenerationRangeScale", {s.glareGenRangeScale});
        kit.Set("SetGlareStarFovDependency", {s.glareStarFovDepend});
        kit.Set("SetGlareGaussianScale", {s.glareGuassianScale});
        kit.Set("SetAnamorphicLensFlareEnable", {s.anamorphicLensflare ? 1.0 : 0.0});
        // The flare's luminance and colours are sent only when it is on; the enable call above
        // goes out with either value.
        if (s.anamorphicLensflare) {
            kit.Set("SetLensFlare", {s.lensflareLuminance, s.lensflareGhostscale});
            kit.Set("SetLensFlareColours", {s.lensflareColour.r, s.lensflareColour.g, s.lensflareColour.b, 0.0,
                                            s.lensflareGhostColour.r, s.lensflareGhostColour.g, s.lensflareGhostColour.b, 0.0});
        }
    } else {
        // Shape 0 stands for no glare, the same value that the glare test at the top treats as
        // off.
        kit.Set("SetGlareShape", {0.0});
    }

    // 11. Light shafts from the source's place on the screen.
    kit.Set("SetLightShaftEnable", {lightShafts ? 1.0 : 0.0});
    if (lightShafts) {
        const qvM44& vp = view.GetViewProjection();
        const qvV3& p = m_lightShaftSource;
        float clip[4];
        // Treats the position as a row vector with w = 1, so row 3 of the matrix is added as the
        // translation.
        for (int c = 0; c < 4; ++c) clip[c] = p.x * vp.m[0][c] + p.y * vp.m[1][c] + p.z * vp.m[2][c] + vp.m[3][c];
        // Divides x, y and z but leaves clip[3] as it is, because its sign is needed below. A w of
        // 0 skips the division.
        if (clip[3] != 0.0f)
            for (int c = 0; c < 3; ++c) clip[c] /= clip[3];
        // Maps -1..1 to 0..1 and turns y over, since screen positions count downwards: (0, 0)
        // becomes (0.5, 0.5) and the top left corner (-1, 1) becomes (0, 0).
        const double u = (clip[0] + 1.0) / 2.0;
        const double v = (1.0 - clip[1]) / 2.0;
        // A w above 0 means the source lies in front of the camera. Otherwise the shafts get a
        // black colour and zero length, so that a source behind the viewer does not shine from a
        // mirrored position.
        if (clip[3] > 0.0f)
            kit.Set("SetLightShafts", {s.godrayColour.x, s.godrayColour.y, s.godrayColour.z, 1.0, s.godrayLength,
                                       s.godrayGlareRatio, 0.9999, 0.0, 1.0, 1.0, 1.0});
        else
            kit.Set("SetLightShafts", {0.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.999, 0.0, 1.0, 1.0, 1.0});
        kit.Set("SetLightShaftSampling", {index, 0.0, 0.2617994, 0.5, 1.0, 1.0, 1.0, 1.0, 1.0});
        kit.Set("SetLightShaftScreenPosition", {u, v});
    }

    // 12. Heat shimmer, only with both particle words.
    const bool heatHaze = s.heathazeEnabled && m_hazeCount != 0 && m_hazeParticles != nullptr;
    kit.Set("SetHeatShimmerParticleEnable", {heatHaze ? 1.0 : 0.0});
    if (heatHaze) {
        kit.SetWithHandles("SetHeatShimmerParticles", {m_hazeParticles}, {static_cast<double>(m_hazeCount), 1.0});
        kit.Set("SetHeatShimmerColour", {s.heathazeColour.x, s.heathazeColour.y, s.heathazeColour.z});
        kit.Set("SetHeatShimmerBlend", {s.heathazeBlend ? 1.0 : 0.0, s.heathazeThreshold});
        // One script value fills all four intensity arguments of the call below.
        const double intensity = s.heathazeIntensityScale;
        kit.Set("SetHeatShimmerRadiusIntensity", {s.heathazeRadiusScale, s.heathazeRadiusDepthScale, intensity, intensity,
                                                  intensity, intensity, 1.0, 1.0, 0.0, 0.0, 0.0});
        const qvM44& m = context.GetCameraMatrix();
        // Sent here as well because the motion blur branch, which also sends it, runs only with a
        // velocity image.
        kit.Set("SetCurrentCameraMatrix", {m.m[0][0], m.m[0][1], m.m[0][2], m.m[0][3], m.m[1][0], m.m[1][1], m.m[1][2], m.m[1][3],
                                           m.m[2][0], m.m[2][1], m.m[2][2], m.m[2][3], m.m[3][0], m.m[3][1], m.m[3][2], m.m[3][3], 1.0});
    }

    // 13-14. The depth the kit reads, and its per-index resets.
    Graphics::DepthStencil* depth = renderer->GetGBuffer().GetDepthStencil();
    // The depth comes from the renderer's G-buffer, not from the view or the source image.
    kit.SetWithHandles("SetDepthFactorSource", {depth ? depth->GetShaderView() : nullptr},
                       {0.0, depth ? static_cast<double>(depth->GetWidth()) : 0.0, depth ? static_cast<double>(depth->GetHeight()) : 0.0,
                        depth ? static_cast<double>(depth->GetShaderViewFormat()) : 0.0, 0.0, 1.0, 0.0});
    for (int i = 0; i < 3; ++i) kit.Set("ResetIndex", {static_cast<double>(i)});

    // 15. Colour correction in the script's colour space.
    if (colourCorrection) {
        // The script's colour space goes first in each of these calls, so the six corrections work
        // in the same space.
        const double space = s.colourSpace;
        kit.Set("SetHueSaturationBrightness", {space, s.colourHsb.x, s.colourHsb.y, s.colourHsb.z, 1.0});
        kit.Set("SetColourBias", {space, s.colourBias.x, s.colourBias.y, s.colourBias.z, 1.0});
        kit.Set("SetColourContrast", {space, s.colourContrast.x, s.colourContrast.y, s.colourContrast.z});
        kit.Set("SetColourModulation", {space, s.colourModulation.x, s.colourModulation.y, s.colourModulation.z});
        kit.Set("SetWhiteBalance", {space, s.whiteBalLum.x, s.whiteBalLum.y});
        kit.Set("SetColourSaturation", {space, s.colourSaturation.x, s.colourSaturation.y, s.colourSaturation.z});
    }

    // 16-17. Chromatic aberration, then everything in one go.
    kit.Set("SetChromaticAberrationEnable", {chromatic ? 1.0 : 0.0});
    // The sample count and dispersions matter only with the effect on, so they are left unsent
    // when it is off.
    if (chromatic)
        kit.Set("SetChromaticAberration", {static_cast<double>(s.chrAbNumSamples), s.lateralDispersion.x, s.lateralDispersion.y,
                                           s.uniformDispersion.x, s.uniformDispersion.y});
    // Has to follow all the calls above, since it carries out what they set up.
    kit.ApplyEffects(1);

    // The kit drives the device directly, so the engine's record of what is bound no longer
    // matches. Without this reset, later drawing could skip bindings it believes are still in
    // place.
    if (Graphics::CommandProcessor* processor = renderer->GetCommandProcessor()) {
        qvGraphicsLockScope lock;
        ResetRenderState(*processor);
    }
    // The particles are good for one frame: clearing both words keeps the next frame from using an
    // old pointer, and they must be supplied again for the shimmer to continue.
    m_hazeCount = 0;
    m_hazeParticles = nullptr;
}

}  // namespace QV
