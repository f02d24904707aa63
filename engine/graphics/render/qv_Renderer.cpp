// The renderer's shared resources, screen targets, frame start and blend modes.
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/occlusion/qv_OcclusionSettings.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/device/qv_PassTimer.h"
#include "engine/graphics/render/qv_TextureTransform.h"

#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/render/qv_RenderTasks.h"
#include "engine/graphics/render/qv_MaterialDraw.h"
#include "engine/graphics/render/qv_RenderListSort.h"

#include <algorithm>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/content/lump/qv_RenderBucket.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/device/qv_ViewContext.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/image/qv_DefaultRenderTarget.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_ImageOps.h"
#include "engine/graphics/device/qv_BlendStateDesc.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/device/qv_DepthStencil.h"
#include "engine/graphics/device/qv_VertexLayoutRegistry.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_EffectLookup.h"
#include "engine/graphics/device/qv_FrameCapture.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_CaptureFilter.h"
#include "engine/graphics/render/qv_ForwardLighting.h"
#include "engine/graphics/render/qv_MaterialDraw.h"
#include "engine/graphics/render/qv_RenderListSort.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/graphics/device/qv_RasterizerSet.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/graphics/device/qv_ShadowEpoch.h"
#include "engine/graphics/render/shadows/qv_ShadowMapPool.h"
#include "engine/graphics/render/shadows/qv_ShadowMapSet.h"
#include "engine/graphics/render/shadows/qv_WorldShadows.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace QV {

namespace {

// Device blend factors and operations.
enum : std::uint32_t {
    // The numbers follow D3D11's blend factor and blend operation enumerations, which are separate
    // lists: kZero and kAdd are both 1 and kInvSrcColour's neighbour kSrcColour shares 3 with
    // kRevSubtract. The compiler cannot tell a factor put in an operation's place from a right
    // one.
    kZero = 1,
    kOne = 2,
    kSrcColour = 3,
    kInvSrcColour = 4,
    kSrcAlpha = 5,
    kInvSrcAlpha = 6,
    kDestAlpha = 7,
    kDestColour = 9,
    kAdd = 1,
    kRevSubtract = 3,
};
// One bit for each channel, red lowest and alpha highest: 0xF writes all four, 0x7 writes red,
// green and blue and leaves the target's alpha as it was.
constexpr std::uint32_t kWriteAll = 0xF;
constexpr std::uint32_t kWriteColour = 0x7;

// A row of factors reads source, destination, operation for colour, then the same three for alpha.
// In mode 0 a source of alpha 0.25 gives 0.25 of the source plus 0.75 of the target. D3D11 takes
// no colour factor in the alpha part, so modes 2, 4 and 6 pair their colour factors with alpha
// ones there.
struct BlendMode {
    bool blend;
    Graphics::BlendTargetFactors factors;
};

// Modes 7 and 8 are not made: they are the objects of 0 and 5.
constexpr BlendMode kBlendModes[kQvBlendModes] = {
    {true, {kSrcAlpha, kInvSrcAlpha, kAdd, kSrcAlpha, kInvSrcAlpha, kAdd}},
    {true, {kSrcAlpha, kOne, kAdd, kSrcAlpha, kOne, kAdd}},
    {true, {kDestColour, kZero, kAdd, kDestAlpha, kZero, kAdd}},
    {true, {kSrcAlpha, kOne, kRevSubtract, kSrcAlpha, kOne, kRevSubtract}},
    {true, {kZero, kInvSrcColour, kAdd, kZero, kInvSrcAlpha, kAdd}},
    {true, {kOne, kOne, kAdd, kOne, kOne, kAdd}},
    {true, {kDestColour, kSrcColour, kAdd, kDestAlpha, kZero, kAdd}},
    {true, {}},
    {true, {}},
    {false, {kOne, kZero, kAdd, kOne, kZero, kAdd}},
    {true, {kOne, kInvSrcAlpha, kAdd, kOne, kOne, kAdd}},
};
// Each pair is {slot to fill, mode whose object it takes}. BuildBlendTable reads element 1 and
// writes element 0, so swapping the two would overwrite real modes with the empty slots.
constexpr int kSharedModes[2][2] = {{7, 0}, {8, 5}};

// The process-wide table: [0, 11) every channel written, [11, 22) colour only.
std::array<qvD3D11BlendState*, 2 * kQvBlendModes> g_blendStates{};

constexpr std::uint32_t kDummySide = 32;
constexpr std::uint32_t kDummyFlags = kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlack = 0xFF000000u;
// Depth bias of the third rasterizer set. Depth is cleared to 1.0 as the far end, so a negative
// bias moves a surface nearer; DrawOpaques puts that set on for the unsorted alpha bucket.
constexpr std::int32_t kShadowBias = -500;
constexpr std::uint32_t kScreenTargetFlags = 0x82;  // render target, no mips
constexpr int kAnisotropy = 4;
constexpr const char* kDraw2DListsTask = "Draw 2D lists";
// Bytes 364 to 395 of the default light constants: eight light indices of -1 (no light).
constexpr std::uint32_t kNoLightOffset = 364;
constexpr std::uint32_t kNoLightCount = 8;

// One colour for each mip level, with the alpha byte highest, then red, green and blue: 0xFFFF0000
// is opaque red for level 0. Sixteen entries cover a shorter side of up to 65535 texels;
// CreateColouredMips ends the chain with the table.
constexpr std::uint32_t kMipColours[16] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFF00,
                                           0xFFEE82EE, 0xFFFF8000, 0xFF9ACD32, 0xFFFFC0CB, 0xFF4169E1, 0xFFA52A2A,
                                           0xFFF0FFFF, 0xFFFA8072, 0xFFDDA0DD, 0xFF808000};
// Six entries match the 32-texel image these colours are used for: its levels are 32, 16, 8, 4, 2
// and 1. With fewer entries the chain would stop before its last level. Here the alpha differs
// from level to level too.
constexpr std::uint32_t kDefaultMipColours[6] = {0xCC0000FF, 0x660080FF, 0x00FFFFFF, 0x33FFB200, 0x99FF4C00, 0xCCFF0000};
constexpr std::uint32_t kColouredMipsFlags = 128;  // render target

// Passing the same colour twice turns the checker into a solid fill. The result may be null, and
// the reference belongs to the caller, which gives it up through ReleaseImage.
qvImage* MakeDummy(const char* name, std::uint32_t colour) {
    qvImage* image = qv_Image_Create(kDummySide, kDummySide, QV_IMAGE_8888, kDummyFlags, name, nullptr);
    if (image) qv_Image_FillChecker(image, colour, colour, 2, 2);
    return image;
}

// Nulls the caller's pointer as well as releasing it, so a second call does nothing. The teardown
// relies on this: DetachDisplay and the destructor both run ReleaseDeviceResources over the same
// members.
void ReleaseImage(qvImage*& image) {
    if (image) qv_Image_Release(image);
    image = nullptr;
}

// Writes the bytes into a dynamic buffer through a discard map; skipped when the map fails.
void WriteBuffer(Graphics::RenderDevice& device, const Graphics::ConstantBuffer& buffer, const void* bytes,
                 std::uint32_t size) {
    qvD3D11DeviceContext* context = device.GetImmediateContext();
    if (!buffer.buffer || !context) return;
    qvD3D11MappedSubresource mapped{};
    if (context->Map(buffer.buffer, 0, QVD3D11_MAP_WRITE_DISCARD, 0, &mapped) != QV_S_OK) return;
    // Takes the smaller of the two sizes, so the copy neither runs past the mapped memory nor
    // reads past the caller's block. A discard map hands back undefined contents, so bytes beyond
    // the copy are not the old ones: callers should pass a block that fills the buffer.
    std::memcpy(mapped.pData, bytes, std::min(size, buffer.size));
    context->Unmap(buffer.buffer, 0);
}

}  // namespace

// Both pools are filled while a view is prepared in PrepareViewDraws, moved on once a frame by
// AdvanceDynamicRings and emptied by ReleaseDeviceResources. The commands built on their contents
// are cleared in BeginFrame, so nothing drawn in one frame reads another frame's offsets through
// them.
RendererState::RendererState()
    : m_instancePool(Graphics::kQvInstanceStreamRegionBytes, Graphics::kQvInstanceStreamRing,
                     Graphics::qv_FrameRing_InstanceStreamDesc()),
      m_bonePool(Graphics::kQvBonePoolRegionBytes, 1, Graphics::qv_FrameRing_BoneDesc()) {}

RendererState::~RendererState() = default;

// The renderer's own device resources are not made here but by AttachDisplay, and the screen-sized
// ones by SetScreenSize. A renderer that has no display yet can therefore already take worlds,
// lumps and queued tasks.
Renderer::Renderer() {
    // Instanced draws name these formats by handle (1 plain, 2 skinned) in their vertex-format words.
    if (Graphics::VertexLayoutRegistry* layouts = qv_VertexLayoutRegistry_Get()) layouts->RegisterEngineInstanceFormats();
    // The movie conversion pass is shared by the process: the first renderer provides it and a
    // later one leaves it alone. The destructor takes it back only when it is still this
    // renderer's own, so it never unhooks another's.
    if (!qv_Graphics_GetMovieConversionPass()) qv_Graphics_SetMovieConversionPass(&m_moviePass);
}

Renderer::~Renderer() {
    if (qv_Graphics_GetMovieConversionPass() == &m_moviePass) qv_Graphics_SetMovieConversionPass(nullptr);
    SetAuxiliaryImage(nullptr);
    // Emptying the world list destroys each world's shadows, so it comes before the retired sets
    // are deleted: a set handed over during that teardown is still freed by the next line.
    StopListening();
    DeleteRetiredShadowSets();
    qv_DynamicVertices_RemovePools(&m_dynamicVertices);
    m_compositor.ReleaseDeviceObjects();
    ReleaseDeviceResources();
    for (auto& entry : m_colouredMips) ReleaseImage(entry.second);
    for (qvImage*& image : m_environmentImages) ReleaseImage(image);
}

// The processor is set first because InitDeviceResources hands it the pixel program table. When
// the resources already exist the second call returns at once, and SetCommandProcessor has by then
// given the table to the new processor itself.
void Renderer::AttachDisplay(Graphics::CommandProcessor* processor) {
    SetCommandProcessor(processor);
    InitDeviceResources();
}

void Renderer::DefaultTargetChanged() {
    if (qvImage* target = qv_Image_GetDefaultRenderTarget()) m_compositor.Rebind(target);
}

// Undoes AttachDisplay but keeps the worlds, listeners and queued tasks, so that a display can be
// attached again. The stored screen size goes back to 0 because SetScreenSize ignores a size equal
// to the stored one, and the next display may well have the same size.
void Renderer::DetachDisplay() {
    m_compositor.ReleaseDeviceObjects();
    ReleaseDeviceResources();
    m_dynamicVertices.ReleaseBuffers();
    for (auto& entry : m_colouredMips) ReleaseImage(entry.second);
    m_colouredMips.clear();
    m_processor = nullptr;
    m_screenWidth = 0;
    m_screenHeight = 0;
}

namespace {
// Gives every lump made a slot, and takes it back when the lump goes.
class RendererLumpLifeCycleListener final : public LumpLifeCycleListener {
public:
    explicit RendererLumpLifeCycleListener(Renderer* renderer) : m_renderer(renderer) {}
    void OnLumpCreated(Lump* lump) override { m_renderer->AssignSlot(lump); }
    void OnLumpDestroyed(Lump* lump) override {
        // Both the slot and the shadow set go with the lump. Shadow sets are looked up by lump
        // pointer, so one left behind could be found again by a new lump made at the same address.
        m_renderer->ReleaseSlot(lump);
        m_renderer->ForgetShadowLight(lump);
    }

private:
    Renderer* m_renderer;
};

// Tells the renderer of the worlds made and destroyed.
class RendererWorldListener final : public WorldListener {
public:
    explicit RendererWorldListener(Renderer* renderer) : m_renderer(renderer) {}
    void OnWorldCreated(World* world) override { m_renderer->AddWorld(world); }
    void OnWorldDestroyed(World* world) override { m_renderer->RemoveWorld(world); }

private:
    Renderer* m_renderer;
};
}  // namespace

void Renderer::StartListening() {
    // The world listener stands for the pair: both are made here and both are dropped in
    // StopListening, so this one test tells whether listening is on and makes a second call
    // harmless.
    if (m_worldListener) return;
    m_worldListener = std::make_unique<RendererWorldListener>(this);
    // Listening starts before the existing worlds are walked below. A world made in between may
    // then arrive twice, and AddWorld drops the second arrival; in the other order such a world
    // could be missed altogether.
    qv_World_AddListener(m_worldListener.get());
    m_lumpListener = std::make_unique<RendererLumpLifeCycleListener>(this);
    Lump::AddLifeCycleListener(m_lumpListener.get());
    // "DefaultWorld" is usually made before the graphics system starts.
    for (World* world : qv_World_GetAll()) AddWorld(world);
}

void Renderer::StopListening() {
    if (!m_worldListener) return;
    // Each listener is unregistered before it is destroyed, since registration handed out its bare
    // pointer. Only when no more worlds can be reported is the list emptied, so that no late
    // arrival refills it.
    qv_World_RemoveListener(m_worldListener.get());
    m_worldListener.reset();
    Lump::RemoveLifeCycleListener(m_lumpListener.get());
    m_lumpListener.reset();
    qvLockGuard hold(m_worldsLock);
    m_worlds.clear();
}

// Null and already listed worlds are ignored. A new one gets its shadows and its capture filter
// under the list's lock, so another thread that finds the world in the list finds it complete.
void Renderer::AddWorld(World* world) {
    if (!world) return;
    {
        qvLockGuard hold(m_worldsLock);
        for (const DrawnWorld& drawn : m_worlds)
            if (drawn.world == world) return;
        // Growing the vector may move its entries, so no reference to a DrawnWorld may be kept
        // after the lock is let go. The accessors hand out the shadows and the filter instead,
        // which live on the heap and keep their address when the entry moves.
        DrawnWorld& drawn = m_worlds.emplace_back();
        drawn.world = world;
        drawn.shadows = std::make_unique<Graphics::WorldShadows>(this);
        ApplyCaptureSetup(drawn);
    }
    // Reached once for each world really added, since a duplicate has already returned above. It
    // runs after the list's lock is released, as its counterpart does in RemoveWorld.
    AddLightProbeList(world);
}

// Erasing the entry destroys the world's shadows and capture filter, so pointers got earlier from
// GetWorldShadows or GetCaptureFilter are dead after this call. A world that is not in the list is
// simply not found.
void Renderer::RemoveWorld(const World* world) {
    {
        qvLockGuard hold(m_worldsLock);
        std::erase_if(m_worlds, [world](const DrawnWorld& drawn) { return drawn.world == world; });
    }
    RemoveLightProbeList(world);
}

// Returns a copy, so the caller can walk the worlds without holding the lock and may add or remove
// some meanwhile. The pointers are not owned and say nothing about a world destroyed after the
// copy was taken.
std::vector<World*> Renderer::GetWorlds() const {
    std::vector<World*> out;
    qvLockGuard hold(m_worldsLock);
    out.reserve(m_worlds.size());
    for (const DrawnWorld& drawn : m_worlds) out.push_back(drawn.world);
    return out;
}

// The filter stays the renderer's: a changed capture set-up replaces it during RenderFrame, so ask
// again each frame instead of keeping the pointer. Null means either a world that is not listed or
// a set-up that made no filter.
ICaptureFilter* Renderer::GetCaptureFilter(const World* world) const {
    qvLockGuard hold(m_worldsLock);
    for (const DrawnWorld& drawn : m_worlds)
        if (drawn.world == world) return drawn.filter.get();
    return nullptr;
}

// Holds one reference on the image that ResolveLighting passes on as ambient occlusion. The same
// image again returns early with the count unchanged, the new image is referenced before the old
// one is released, and null just drops the one held.
void Renderer::SetAuxiliaryImage(qvImage* image) {
    if (image == m_auxiliary) return;
    if (image) qv_Image_TryAddRef(image);
    if (m_auxiliary) qv_Image_Release(m_auxiliary);
    m_auxiliary = image;
}

// The lock covers the search only. The result is borrowed and lives until RemoveWorld or
// StopListening drops the world's entry.
Graphics::WorldShadows* Renderer::GetWorldShadows(const World* world) const {
    qvLockGuard hold(m_worldsLock);
    for (const DrawnWorld& drawn : m_worlds)
        if (drawn.world == world) return drawn.shadows.get();
    return nullptr;
}

// The lump does not say which worlds' shadows know it, so all of them are asked. The world list's
// lock is held across the calls, which puts it before any lock that the shadows take for
// themselves.
void Renderer::ForgetShadowLight(const Lump* lump) {
    qvLockGuard hold(m_worldsLock);
    for (const DrawnWorld& drawn : m_worlds)
        if (drawn.shadows) drawn.shadows->ForgetLight(lump);
}

void Renderer::UpdateShadowLights(Graphics::ViewRecord& view) {
    // Shadow maps are assigned from the point of view of a main view that has a world, a camera
    // and a view; secondary views leave the assignment as it is.
    if (!view.world || !view.camera || !view.view || (view.flags & Graphics::kQvViewSecondary)) return;
    Graphics::WorldShadows* shadows = GetWorldShadows(view.world);
    if (!shadows) return;
    Graphics::ShadowViewing viewing;
    viewing.viewport = view.viewport;
    viewing.camera = view.camera;
    // The viewport's shadow level wins when the view comes from a viewport; the record's own level
    // serves views that have none.
    viewing.shadowLevel = view.viewport ? view.viewport->GetShadowLevel() : view.shadowLevel;
    viewing.view = &view;
    std::int32_t rectangle[4];
    view.view->GetViewport(rectangle);
    // The height is that of the rectangle drawn to, not of the whole target: a rectangle of {0, 0,
    // 1280, 720} gives 720. A height of 0 or less, as in a rectangle that is not set, falls back
    // to the view's own.
    viewing.viewHeight = rectangle[3] > 0 ? static_cast<std::uint32_t>(rectangle[3]) : view.view->GetHeight();
    // A light's update may rebuild its raster states under the graphics lock while the shadows hold their
    // own lock; the graphics lock comes first (the light collection takes the shadows' lock under it).
    qvGraphicsLockScope graphicsLock;
    shadows->UpdateShadowLights(*view.world, viewing, qv_GetShadowMapPool());
}

Graphics::ShadowMapSet* Renderer::GetLightShadowSet(const World* world, const Lump* light) const {
    Graphics::WorldShadows* shadows = GetWorldShadows(world);
    return shadows ? shadows->GetSet(light) : nullptr;
}

// The first world that has a set for the light decides: if that set has no cascade or no map the
// answer is null, and later worlds are not tried. The result points into the set, which BeginFrame
// may delete once it is retired, so it must not be kept beyond the frame.
const qvForwardShadowRenderer* Renderer::FindForwardShadowRenderer(const Lump* light) const {
    if (!light) return nullptr;
    qvLockGuard hold(m_worldsLock);
    for (const DrawnWorld& drawn : m_worlds) {
        const Graphics::ShadowMapSet* set = drawn.shadows ? drawn.shadows->GetSet(light) : nullptr;
        if (!set) continue;
        const qvForwardShadowRenderer& shadow = set->GetForwardShadowRenderer();
        return shadow.cascadeCount > 0 && shadow.map ? &shadow : nullptr;
    }
    return nullptr;
}

bool Renderer::CaptureGlobalShadow(World* world, Lump* light, const qvBox& box) {
    Graphics::WorldShadows* shadows = world ? GetWorldShadows(world) : nullptr;
    return shadows && shadows->CaptureGlobalShadow(*world, light, box, qv_GetShadowMapPool());
}

// Takes ownership of the set but does not delete it, because shadow tasks already queued for this
// frame may still use it. BeginFrame frees it once those have run. Null is ignored.
void Renderer::RetireShadowSet(Graphics::ShadowMapSet* set) {
    if (!set) return;
    std::lock_guard<std::mutex> guard(m_retiredLock);
    m_retiredShadowSets.push_back(set);
}

void Renderer::DeleteRetiredShadowSets() {
    // The list is swapped out under the lock and the sets are deleted outside it. A set's
    // destructor may thus take its time, or other locks, without holding up a thread that is
    // retiring a set.
    std::vector<Graphics::ShadowMapSet*> retired;
    {
        std::lock_guard<std::mutex> guard(m_retiredLock);
        retired.swap(m_retiredShadowSets);
    }
    for (Graphics::ShadowMapSet* set : retired) delete set;
}

// The visitor runs with the world list's lock held. It should be short and must not add or remove
// worlds, which would change the vector being walked here. Worlds without a filter are skipped.
void Renderer::VisitCaptureFilters(const std::function<void(ICaptureFilter&)>& visit) {
    qvLockGuard hold(m_worldsLock);
    for (DrawnWorld& drawn : m_worlds)
        if (drawn.filter) visit(*drawn.filter);
}

void Renderer::SetCaptureRoot(const World* world, Lump* root) {
    qvLockGuard hold(m_worldsLock);
    for (DrawnWorld& drawn : m_worlds) {
        if (drawn.world != world) continue;
        // A null root puts the filter back on the world's own root. The choice is kept in the
        // filter alone: a filter made later for a changed set-up starts at the world's root, so a
        // caller with a root of its own has to set it again.
        if (drawn.filter) drawn.filter->SetRoot(root ? root : drawn.world->GetRoot());
    }
}

// Expects the world list's lock to be held. The set-up's type and name are remembered even when no
// filter was made for them, so a set-up without a filter is not tried again each frame.
void Renderer::ApplyCaptureSetup(DrawnWorld& drawn) {
    const CaptureSetup setup = drawn.world->GetCaptureSetup();
    if (drawn.setupType == setup.type && drawn.setupName == setup.name) return;
    // The new filter first, then the old one goes.
    std::unique_ptr<ICaptureFilter> made = qv_CaptureSetup_CreateCaptureFilter(setup);
    if (made) made->SetRoot(drawn.world->GetRoot());
    drawn.filter = std::move(made);
    drawn.setupType = setup.type;
    drawn.setupName = setup.name;
}

// Frame order matters here: BeginFrame settles slots and stamps, the dynamic rings move on,
// filters and drawable lists are brought up to date, and only then are the views collected and
// queued. The 2D task is queued last, so that it runs after the views' submission tasks.
void Renderer::RenderFrame() {
    BeginFrame();
    AdvanceDynamicRings();
    // Filters of changed set-ups are made outside the world list's lock: an occlusion filter runs its
    // set-up script, and a script may make worlds (which takes the lock) on another thread meanwhile.
    struct PendingFilter {
        World* world;
        CaptureSetup setup;
        std::unique_ptr<ICaptureFilter> filter;
    };
    std::vector<PendingFilter> pending;
    {
        qvLockGuard hold(m_worldsLock);
        for (const DrawnWorld& drawn : m_worlds) {
            const CaptureSetup& setup = drawn.world->GetCaptureSetup();
            // Only the worlds whose set-up differs from the one their filter was made for are
            // noted, together with a copy of the set-up. In a frame without such a change the two
            // later loops over this list do nothing.
            if (drawn.setupType != setup.type || drawn.setupName != setup.name) pending.push_back({drawn.world, setup, nullptr});
        }
    }
    for (PendingFilter& made : pending) {
        made.filter = qv_CaptureSetup_CreateCaptureFilter(made.setup);
        if (made.filter) made.filter->SetRoot(made.world->GetRoot());
    }
    // The captures of this frame read the drawable lists: they are rebuilt before any view is queued.
    {
        qvLockGuard hold(m_worldsLock);
        for (PendingFilter& made : pending) {
            for (DrawnWorld& drawn : m_worlds) {
                if (drawn.world != made.world) continue;
                drawn.filter = std::move(made.filter);
                drawn.setupType = made.setup.type;
                drawn.setupName = made.setup.name;
            }
        }
        for (DrawnWorld& drawn : m_worlds) {
            // Returns at once for the worlds just given their filter and for those that did not
            // change. It does work only where a set-up changed, or changed again, between the two
            // locked passes.
            ApplyCaptureSetup(drawn);
            drawn.world->RefreshDrawables();
        }
    }
    m_compositor.Maintain();
    const std::vector<Graphics::ViewRecord*>& views = m_compositor.CollectViewRecords();
    // Cleared first, so that a frame without a suitable view does not go on facing last frame's
    // camera. The loop then takes the first enabled view with a camera and the ordinary sort mode;
    // later views do not change it.
    SetFacingCamera(nullptr);
    for (const Graphics::ViewRecord* view : views) {
        if (!view || !view->enabled || !view->camera) continue;
        if (Graphics::qv_RenderLists_ModeOfView(view->flags) != Graphics::RenderListSortMode::Ordinary) continue;
        const qvM34& camera = view->camera->worldMatrix;
        // The fourth row of the lump's world matrix holds its translation, here the camera's
        // position in the world.
        const qvV3 position{camera.m[3][0], camera.m[3][1], camera.m[3][2]};
        SetFacingCamera(&position);
        break;
    }
    qv_Graphics_RenderViews(*this, views.data(), views.size());
    // The 2D lists go over the views' output, at the end of the frame before the present.
    qv_Jobs_SubmitFrame(
        [this] {
            // The task holds only the bare renderer pointer and runs when the frame queue is run,
            // after this function has returned. The renderer therefore has to outlive that queue.
            const Graphics::PassScope timed(Graphics::RenderPass::TwoD);
            Draw2DLists();
        },
        kDraw2DListsTask);
}

void Renderer::Draw2DLists(qvImage* target) {
    // Without a command processor, or before the 2D state is made, the lists are left untouched.
    // This lets the queued task run harmlessly when the display has been detached in the meantime.
    if (!m_processor || !m_2d.Has2DState()) return;
    qv2DListIterator walk;
    for (qv2DList* list = qv_2D_BeginLists(&walk); list; list = qv_2D_AdvanceList(&walk)) {
        // Made anew for each list, so a list without a viewport gets no clip, size or post-process
        // settings from the list before it.
        Graphics::TwoDListHeader header;
        header.target = target;
        if (const Viewport* viewport = list->viewport) {
            header.hasClip = true;
            header.clip[0] = static_cast<std::int32_t>(viewport->GetX());
            header.clip[1] = static_cast<std::int32_t>(viewport->GetY());
            header.clip[2] = static_cast<std::int32_t>(viewport->GetWidth());
            header.clip[3] = static_cast<std::int32_t>(viewport->GetHeight());
            header.width = viewport->GetWidth();
            header.height = viewport->GetHeight();
            header.postProcess = viewport->GetPostProcessContext();
            header.classification = viewport->GetClassification();
        }
        // The acquire load makes the items visible that were written before the head was published
        // with release order. An empty list gives null here and is still passed on, but it does
        // not count as a picture.
        auto* first = list->first.load(std::memory_order_acquire);
        // A frame with 2D drawing on it shows a picture, not the cleared back buffer.
        if (first && !target) qv_Graphics_NoteFramePicture();
        m_2d.Draw2DList(*this, header, first);
    }
}

bool Renderer::Render3DIn2D(Viewport& viewport, Graphics::View& view) {
    if (!viewport.GetCameraLump()) return false;
    // The record can live on the stack because qv_Graphics_RenderViewNow runs the whole chain
    // before it returns. A view queued for the end of the frame would need a record that lasts
    // until then.
    Graphics::ViewRecord record;
    Compositor::FillViewRecord(viewport, view, record);
    // The flag is up exactly while the nested scene is drawn and comes down before the result is
    // handed back, so code running inside the draw can tell this case from a queued view.
    m_rendering3DIn2D = true;
    const bool drawn = qv_Graphics_RenderViewNow(*this, record);
    m_rendering3DIn2D = false;
    return drawn;
}

// ---- Device resources --------------------------------------------------------------------------------

void Renderer::BuildBlendTable(Graphics::RenderDevice& device) {
    // The first half writes all channels and fills slots 0 to 10, the second writes colour only
    // and fills 11 to 21. Mode 5 thus sits in slot 5 and again in slot 16, and GetBlendState
    // relies on this layout.
    for (int half = 0; half < 2; ++half) {
        for (int mode = 0; mode < kQvBlendModes; ++mode) {
            if (mode == 7 || mode == 8) continue;
            Graphics::BlendStateDesc desc;
            // With independent blending off, D3D11 uses target 0's settings for every bound
            // target, so filling entry 0 is enough.
            desc.independentBlend = 0;
            desc.blendEnable[0] = kBlendModes[mode].blend ? 1 : 0;
            desc.targets[0] = kBlendModes[mode].factors;
            desc.writeMasks[0] = half == 0 ? kWriteAll : kWriteColour;
            g_blendStates[half * kQvBlendModes + mode] = device.CreateBlendState(desc);
        }
        for (const auto& shared : kSharedModes) {
            qvD3D11BlendState* state = g_blendStates[half * kQvBlendModes + shared[1]];
            // A shared slot takes its own reference, because ReleaseBlendTable releases each slot
            // once. The loop comes after the modes of this half are made: slot 7 copies slot 0,
            // and in the second half slot 18 copies slot 11.
            if (state) state->AddRef();
            g_blendStates[half * kQvBlendModes + shared[0]] = state;
        }
    }
}

void Renderer::ReleaseBlendTable() {
    for (qvD3D11BlendState*& state : g_blendStates) {
        if (state) state->Release();
        state = nullptr;
    }
}

// Does nothing when the resources exist and gives up quietly when there is no graphics system or
// device yet, so it can be called again later. Everything after those checks runs under the
// graphics-device lock.
void Renderer::InitDeviceResources() {
    if (m_deviceResources) return;
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (!use || !use->GetRenderDevice()->HasDevice()) return;
    Graphics::RenderDevice& device = *use->GetRenderDevice();
    qvGraphicsLockScope lock;
    BuildBlendTable(device);
    m_rasterizerSets[0] = Graphics::CreateRasterizerSet(&device, 0, 0.0f);
    m_rasterizerSets[1] = Graphics::CreateRasterizerSetSwapped(&device, 0, 0.0f);
    m_rasterizerSets[2] = Graphics::CreateRasterizerSet(&device, kShadowBias, 0.0f);
    Graphics::SamplerDesc sampler;  // wrap, linear minification and magnification
    sampler.mipFilter = 1;            // point
    sampler.comparison = QVD3D11_COMPARISON_LESS_EQUAL;
    sampler.maxAnisotropy = kAnisotropy;
    m_sampler = device.CreateSamplerState(sampler);
    // The built-in 2D programs and state; the processor selects pixel programs from the table by index.
    m_2d.Create2DShaders(device);
    m_2d.Create2DState(*this, device);
    // SetCommandProcessor may have run before these programs existed, in which case it skipped the
    // table. The table is handed over here as well, so it reaches the processor whichever came
    // first.
    if (m_processor) m_processor->SetPixelShaderTable(m_2d.GetPixelShaderTable().data(), Graphics::kQvPixelShaderTableSlots);
    m_white = MakeDummy("Dummy White Image", kWhite);
    m_black = MakeDummy("Dummy Black Image", kBlack);
    m_dummyShadow = device.CreateDepthStencil({kDummySide, kDummySide});
    if (m_dummyShadow && m_dummyShadow->GetTexture()) m_dummyShadow->GetTexture()->SetDebugName("DummyShadow");
    // An image of that name made by someone else is shared by taking a reference of our own. When
    // there is none, or no reference can be had, one is made; either way ReleaseDeviceResources
    // gives up exactly one reference.
    if (qvImage* existing = qv_ImageMaps_FindByName("No_texture"); existing && qv_Image_TryAddRef(existing))
        m_defaultImage = existing;
    else
        m_defaultImage = qv_Image_CreateNoTexture();
    CreateScreenResources();
    if (m_deferred) {
        m_deferred->CreateResources(device);
        // The deferred renderer may have been made before the device was there. Its screen shadows
        // are sized only if a screen size is already known; otherwise SetScreenSize does that when
        // the size arrives.
        if (m_screenWidth && m_screenHeight) m_deferred->ResizeScreenShadows(m_screenWidth, m_screenHeight);
    }
    m_instanceBuffers.Create(&device);
    CreateDefaultLightProbes();
    if (Graphics::LuaEffectContext* effects = use->GetEffectLibrary()) effects->GetEffect(m_shadows, "shadows");
    m_defaultConstants = device.CreateConstantBuffer(kQvDefaultConstantBytes);
    const std::uint8_t zeros[kQvDefaultConstantBytes] = {};
    WriteBuffer(device, m_defaultConstants, zeros, kQvDefaultConstantBytes);
    m_defaultLightConstants = device.CreateConstantBuffer(kQvDefaultLightConstantBytes);
    std::uint8_t light[kQvDefaultLightConstantBytes] = {};
    // Filling with bytes of 0xFF turns each four-byte index into -1: eight indices of four bytes
    // make 32 bytes. Left at zero, each of them would name light 0 instead of no light.
    std::memset(light + kNoLightOffset, 0xFF, kNoLightCount * 4);
    WriteBuffer(device, m_defaultLightConstants, light, kQvDefaultLightConstantBytes);
    // Set last, after the tables, images and buffers above were attempted. ReleaseDeviceResources
    // reads it to know whether this renderer was the one that built the shared blend table.
    m_deviceResources = true;
}

// May be called more than once, as by DetachDisplay and then the destructor: the pointers are
// nulled and the holders emptied as they are released. The graphics-device lock is held
// throughout, so no draw is issued from another thread that holds it properly.
void Renderer::ReleaseDeviceResources() {
    qvGraphicsLockScope lock;
    // The processor may be gone already (the display's goes first): it is not touched here. The program
    // table it points at is the renderer's own array, left empty, and only the renderer selects from it.
    m_2d.Destroy2DState();
    m_2d.Release2DShaders();
    m_linePipeline.Release();
    m_fixedDraw.Release();
    ReleaseImage(m_white);
    ReleaseImage(m_black);
    if (m_dummyShadow) m_dummyShadow->Release();
    m_dummyShadow = nullptr;
    for (auto& set : m_rasterizerSets) set.reset();
    ReleaseImage(m_defaultImage);
    if (m_sampler) m_sampler->Release();
    m_sampler = nullptr;
    m_defaultConstants.Release();
    m_defaultLightConstants.Release();
    m_instanceBuffers.Clear();
    m_forwardLights.Clear();
    ReleaseLightProbes();
    {
        // GetViewCommands can be asked from other threads, so the map is emptied under its own
        // lock. Command pointers got before this point are dead afterwards, since the map owns the
        // objects.
        std::lock_guard<std::mutex> guard(m_commandsLock);
        m_viewCommands.clear();
    }
    m_shadows.reset();
    ReleaseImage(m_envBrdf);
    m_deferred.reset();
    // Bindings are cleared before the effects are let go. If anything else still holds one of
    // them, it then keeps no pointer to the images and buffers released here.
    if (m_convolve) m_convolve->ClearBindings();
    if (m_particleComposition) m_particleComposition->ClearBindings();
    m_convolve.reset();
    m_particleComposition.reset();
    ReleaseScreenStates();
    ReleaseScreenConstantBuffers();
    // The table is the process's: only the renderer that built it lets it go.
    if (m_deviceResources) ReleaseBlendTable();
    m_halfView.reset();
    m_linearDepthView.reset();
    ReleaseHdrTarget();
    ReleaseImage(m_refractionCopy);
    // The screen-sized targets and the frame-ring buffers are device objects too: they go with it.
    m_gbuffer.FreeResources();
    m_gbufferBound = false;
    m_instancePool.Clear();
    m_bonePool.Clear();
    m_slots.Clear();
    // The flag goes too, so that a device made again (a display reset) gets its resources again.
    m_deviceResources = false;
}

// A lighter step than ReleaseDeviceResources: it drops what depends on the screen or is bound to
// effects and keeps the blend table, programs and samplers. The next ClearViewTargets reloads the
// utility effects, and the zeroed size makes SetScreenSize rebuild the targets even when the size
// is the same.
void Renderer::ResetForDevice() {
    if (m_processor) m_processor->Reset();
    m_gbuffer.FreeResources();
    m_gbufferBound = false;
    // The compositor's pooled targets and views go with the device, and no effect keeps a binding to
    // an image or buffer of it.
    m_compositor.ReleaseDeviceObjects();
    {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        if (Graphics::LuaEffectContext* effects = use ? use->GetEffectLibrary() : nullptr) effects->ClearAllBindings();
    }
    m_linearDepthView.reset();
    m_halfView.reset();
    ReleaseHdrTarget();
    m_effectReloadPending = true;
    m_screenWidth = 0;
    m_screenHeight = 0;
}

// ---- Screen targets ----------------------------------------------------------------------------------

void Renderer::SetScreenSize(std::uint32_t width, std::uint32_t height) {
    // An unchanged size costs nothing, so this can be called freely. DetachDisplay and
    // ResetForDevice set the stored size to 0 so that the next real size gets past this test.
    if (width == m_screenWidth && height == m_screenHeight) return;
    m_screenWidth = width;
    m_screenHeight = height;
    // Made here even while forward shading is selected, because the screen shadows it owns follow
    // the screen size. An existing one is kept and only resized.
    if (!m_deferred) m_deferred = std::make_unique<Graphics::DeferredRenderer>();
    m_deferred->ResizeScreenShadows(width, height);
    CreateScreenTargets(width, height);
}

void Renderer::CreateScreenTargets(std::uint32_t width, std::uint32_t height) {
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (!use) return;
    // G-buffer target 0 stands for the whole set: when it exists with the same width, height and
    // sample count, the HDR, half-size and linear-depth targets are kept too. A difference in any
    // of the three rebuilds them all.
    if (qvImage* first = m_gbuffer.GetTarget(0)) {
        // left out(graphics/data): an image whose creation is still pending made now: the screen targets
        // are made on the device by qv_Image_CreateFromDesc itself, so none is ever pending here.
        if (static_cast<std::uint32_t>(first->width.load()) == width &&
            static_cast<std::uint32_t>(first->height.load()) == height && m_gbuffer.GetSamples() == m_requestedSamples)
            return;
    }
    m_gbuffer.CreateRenderTargets(width, height, 0, m_requestedSamples);
    // Has to come before CreateHdrTargets, which returns at once while an HDR target exists.
    // Without it the G-buffer would change size and the HDR target would keep the old one, and
    // D3D11 wants colour and depth targets of equal size.
    ReleaseHdrTarget();
    CreateHdrTargets(width, height);
    qvImage* linear = qv_Image_Create(static_cast<int>(width), static_cast<int>(height), QV_IMAGE_R32F,
                                      kScreenTargetFlags, "linear_depth", nullptr);
    m_linearDepthView = std::make_unique<Graphics::View>(use->GetRenderDevice(), linear, nullptr);
    if (m_processor) m_linearDepthView->UpdateConstantsIfDirty(*m_processor);
    // The view holds the image from here on, so the reference from its creation is given up. When
    // the view goes, the image goes with it.
    if (linear) qv_Image_Release(linear);
}

void Renderer::CreateHdrTargets(std::uint32_t width, std::uint32_t height) {
    if (m_hdrTarget) return;
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (!use) return;
    m_hdrTarget = qv_Image_Create(static_cast<int>(width), static_cast<int>(height), QV_IMAGE_A16B16G16R16F,
                                  kScreenTargetFlags, "HDR target", nullptr);
    // Integer halving rounds down: a 1921 by 1081 screen gets a 960 by 540 target.
    // BindHalfResolutionTarget halves its viewport in the same way, so the two agree.
    qvImage* half = qv_Image_Create(static_cast<int>(width / 2), static_cast<int>(height / 2), QV_IMAGE_A16B16G16R16F,
                                    kScreenTargetFlags, "HDR target", nullptr);
    m_halfView = std::make_unique<Graphics::View>(use->GetRenderDevice(), half, nullptr);
    // The particle composition reads the half-size target: it follows the new one.
    if (m_particleComposition) m_particleComposition->SetImage(0, m_halfView->GetTarget(0));
    if (m_processor) m_halfView->UpdateConstantsIfDirty(*m_processor);
    if (half) qv_Image_Release(half);
    // The refraction copy keeps its image object across sizes: see-through materials bind it once, so a
    // new size moves new texels into the same image.
    qvImage* copy = qv_Image_Create(static_cast<int>(width), static_cast<int>(height), QV_IMAGE_A16B16G16R16F,
                                    kScreenTargetFlags, "HDR refraction copy", nullptr);
    if (!m_refractionCopy) {
        m_refractionCopy = copy;
    } else if (copy) {
        // After the swap the temporary object owns the old texels, and releasing it frees them,
        // while materials keep the image pointer they bound. The width and height are copied over
        // so that they describe the new texels. If no new image could be made, the old one simply
        // stays.
        qv_Image_SwapGpuResources(m_refractionCopy, copy);
        m_refractionCopy->width.store(copy->width.load());
        m_refractionCopy->height.store(copy->height.load());
        qv_Image_Release(copy);
    }
}

// The particle composition's image 0 is the half-size target, which is replaced whenever the HDR
// target is. The refraction copy is left out on purpose, since its object has to survive a change
// of size.
void Renderer::ReleaseHdrTarget() {
    ReleaseImage(m_hdrTarget);
    if (m_particleComposition) m_particleComposition->ClearImage(0);
}

void Renderer::CopyHdrForRefraction(Graphics::CommandProcessor& processor) {
    if (m_hdrTarget && m_refractionCopy) CopyImage(processor, m_refractionCopy, m_hdrTarget);
}

// ---- Command processor and frames --------------------------------------------------------------------

void Renderer::SetCommandProcessor(Graphics::CommandProcessor* processor) {
    // Null is allowed and merely detaches the processor. A real one is reset and gets the program
    // table only if the 2D programs exist; when they do not, InitDeviceResources hands the table
    // over once they are made.
    m_processor = processor;
    if (!m_processor) return;
    m_processor->Reset();
    if (m_2d.GetPixelShader(0)) m_processor->SetPixelShaderTable(m_2d.GetPixelShaderTable().data(), Graphics::kQvPixelShaderTableSlots);
}

// Callable from any thread. The task runs in the next BeginFrame, on the thread that begins the
// frame and under the graphics-device lock; an empty function is dropped here because calling it
// there would throw.
void Renderer::QueueTask(std::function<void()> task) {
    if (!task) return;
    std::lock_guard<std::mutex> guard(m_taskLock);
    m_tasks.push_back(std::move(task));
}

void Renderer::BeginFrame() {
    // 1. Waiting lumps get their slot records.
    ProcessPendingSlots();
    // Last frame's shadow tasks have run: the sets given up then can go.
    DeleteRetiredShadowSets();
    // The list is taken out before the tasks run: a thread that holds the graphics lock may be queueing
    // one now, and a task may queue the next frame's, so the list's lock is never held with the other.
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> guard(m_taskLock);
        tasks.swap(m_tasks);
    }
    if (!tasks.empty()) {
        qvGraphicsLockScope lock;
        for (auto& task : tasks) task();
    }
    ++m_frameCounter;
    // One step makes the per-frame records of all lumps out of date together: IsInstanceCurrent
    // and IsObjectEntryCurrent compare against this stamp, so nothing has to be walked and reset.
    ++m_frameStamp;
    qv_ShadowEpoch_Advance();
    {
        // Last frame's commands point at geometry that may be gone: no view draws through them again.
        std::lock_guard<std::mutex> guard(m_commandsLock);
        // The command objects are emptied, not removed, so the next view drawn with the same task
        // context reuses its object.
        for (auto& [context, commands] : m_viewCommands) commands->Clear();
    }
}

qvColour Renderer::GetLumpColour(const Lump* lump) { return lump ? lump->colour : qvColour{1, 1, 1, 1}; }

// True when the lump had a slot and the id was stored there. Otherwise the id is kept aside for
// the slot to come and the answer is false; until then GetLumpCubeMapId still reports 0.
bool Renderer::SetLumpCubeMapId(Lump* lump, std::uint16_t id) {
    if (m_slots.SetCubeMapId(lump, id)) return true;
    m_slots.DeferCubeMapId(lump, id);
    return false;
}

std::uint16_t Renderer::GetLumpCubeMapId(const Lump* lump) const {
    return m_slots.HasSlot(lump) ? m_slots.Get(lump).cubeMapId : 0;
}

// Runs once a frame, before any view is queued, and not once for each view: the views of a frame
// share what the pools hold, so moving on between two of them could take away data whose draws are
// still pending.
void Renderer::AdvanceDynamicRings() {
    qvGraphicsLockScope lock;
    m_instancePool.NextFrame();
    m_bonePool.NextFrame();
}

void Renderer::PrepareViewDraws(RenderContext& context) {
    qvGraphicsLockScope lock;
    m_instancePool.SetMapOnAllocate(true);
    m_bonePool.SetMapOnAllocate(true);
    // left out(graphics/render): the late world-matrix update of the lumps attached to the view's
    // viewport (nothing gives a viewport such a chain, nor says what the late update does).
    Graphics::ViewCommands* commands = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_commandsLock);
        std::unique_ptr<Graphics::ViewCommands>& slot = m_viewCommands[&context];
        if (!slot) slot = std::make_unique<Graphics::ViewCommands>();
        // The lock protects the map only. The object is held by pointer, so its address stays good
        // after the lock is released, even if another context's entry is added while this view's
        // commands are being built.
        commands = slot.get();
    }
    // Runs of items are merged into instanced draws only when instancing is on and shading is
    // deferred. Forward draws bind lights for each lump, which one draw over many lumps could not
    // do.
    Graphics::BuildCommands(*this, m_instancePool, m_bonePool, context, m_instancing && m_deferredShading, *commands);
    // Submitted after the last command is built and before any draw, because D3D11 cannot draw
    // from a buffer that is still mapped.
    m_instancePool.Submit();
    m_bonePool.Submit();
}

// Commands refer to items by their position in the bucket. If the record, the bucket or the item
// count differs from what they were built for, those positions mean nothing, so null is returned
// and the items are drawn without commands.
const Graphics::ViewCommands* Renderer::CommandsFor(const RenderContext& context, int bucket) const {
    const Graphics::ViewCommands* commands = GetViewCommands(context);
    if (!commands || !commands->Matches(context.GetViewRecord(), bucket, context.GetList(bucket).size())) return nullptr;
    return commands;
}

const Graphics::ViewCommands* Renderer::GetViewCommands(const RenderContext& context) const {
    std::lock_guard<std::mutex> guard(m_commandsLock);
    auto found = m_viewCommands.find(&context);
    return found == m_viewCommands.end() ? nullptr : found->second.get();
}

// ---- Per-draw constant buffers -----------------------------------------------------------------------

const Graphics::ConstantBuffer& Renderer::GetInstanceBuffer(const Lump* lump) {
    // The result is a reference, so the answer for a lump without a slot must outlive the call:
    // one shared, invalid buffer serves them all.
    static const Graphics::ConstantBuffer kEmpty{};
    qvRenderInstance* slot = m_slots.GetMutable(lump);
    if (!slot) return kEmpty;
    return m_instanceBuffers.AcquireInstanceBuffer(lump, slot->instanceBuffer, m_frameStamp);
}

// Only looks the buffer up, where GetInstanceBuffer acquires one and passes this frame's stamp
// along. Call that one first when the lump may not have a buffer yet.
const Graphics::ConstantBuffer& Renderer::GetCurrentInstanceBuffer(const Lump* lump) const {
    static const Graphics::ConstantBuffer kEmpty{};
    if (!m_slots.HasSlot(lump)) return kEmpty;
    return m_instanceBuffers.GetBuffer(m_slots.Get(lump).instanceBuffer);
}

void Renderer::UploadInstance(const Lump* lump, std::uint32_t paletteOffset) {
    // left out(graphics/render): the skinning palette holder kept in the slot with a reference (and read
    // back by GetSlotPalette): no batched draw carries a palette (skinned items draw one by one with their
    // "bone_matrix_buffer"), so the record's palette base is an offset and there is no holder to keep.
    // Neither are the anchored-model update and part draw (UpdateAnchoredModel, DrawModelParts): a task
    // context carries no anchor lump whose slot matrix they would follow.
    if (!m_slots.HasSlot(lump)) return;
    std::uint8_t record[Graphics::kQvInstanceRecordBytes];
    // The record is composed on the stack and sent in one update to the buffer the lump already
    // has, so a caller acquires the buffer before uploading. The mark below is what makes
    // IsInstanceCurrent answer true for the rest of the frame.
    Graphics::qv_InstanceRecord_Write(*this, lump, paletteOffset, record);
    if (m_processor) m_processor->UpdateBuffer(GetCurrentInstanceBuffer(lump), record, sizeof(record));
    m_slots.MarkUploaded(lump, m_frameStamp);
}

// Saves uploads of unchanged lumps. In frame 42 a lump stamped 42 is current at once; one stamped
// 41 is not if its matrix changed or its upload counter is not 0. Otherwise its old buffer still
// holds the right data, and it is current if that buffer can be claimed again for this frame.
bool Renderer::IsInstanceCurrent(const Lump* lump) {
    const qvRenderInstance* slot = m_slots.GetMutable(lump);
    if (!slot) return false;
    if (slot->uploadStamp == m_frameStamp) return true;
    if ((lump->flags & Lump::MATRIX_CHANGED) || slot->uploadCounter != 0) return false;
    return m_instanceBuffers.TouchInstanceBuffer(lump, slot->instanceBuffer, m_frameStamp);
}

// Identifies a set of lights together with a lump by their render slots. Lights in slots 12 and 7
// on a lump in slot 30 give 12 and 7 in entries 0 and 1 and 30 in entry 4, and the rest stay -1.
// The order counts: the same lights listed as 7, 12 make another key.
Graphics::ForwardLightKey Renderer::KeyOf(const qvForwardLightSet& lights, const Lump* lump) const {
    Graphics::ForwardLightKey key;
    key.fill(-1);
    for (int i = 0; i < kQvForwardLightMax && i < lights.count; ++i)
        if (const Lump* light = lights.lumps[i]; light && m_slots.HasSlot(light)) key[static_cast<std::size_t>(i)] = light->renderSlot;
    if (lump && m_slots.HasSlot(lump)) key[4] = lump->renderSlot;
    return key;
}

namespace {

// Makes the buffer on first use and keeps it in the entry. If the graphics system is not available
// the buffer stays invalid, and the next call tries again.
const Graphics::ConstantBuffer& EnsureBuffer(Graphics::ConstantBuffer& buffer, std::uint32_t bytes) {
    if (!buffer.IsValid()) {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        if (use) buffer = use->GetRenderDevice()->CreateConstantBuffer(bytes);
    }
    return buffer;
}

}  // namespace

// For filling: finds the entry of this light set and lump, or takes over another entry for it, and
// makes its buffer if needed. The lights and the shadow matrices share one entry, so
// GetObjectShadowConstants with the same arguments lands on the same one.
const Graphics::ConstantBuffer& Renderer::GetObjectLightConstants(const qvForwardLightSet& lights, const Lump* lump) {
    return EnsureBuffer(m_forwardLights.FindOrRecycle(KeyOf(lights, lump), m_frameStamp).lights, kQvDefaultLightConstantBytes);
}

const Graphics::ConstantBuffer& Renderer::GetObjectShadowConstants(const qvForwardLightSet& lights, const Lump* lump) {
    return EnsureBuffer(m_forwardLights.FindOrRecycle(KeyOf(lights, lump), m_frameStamp).shadowMatrices, kQvDefaultConstantBytes);
}

// For drawing: takes no entry and makes no buffer. When nothing was filled for this set, the
// default block is returned, whose eight light indices are -1, so a draw always has something
// valid in shape to bind.
const Graphics::ConstantBuffer& Renderer::FindObjectLightConstants(const qvForwardLightSet& lights, const Lump* lump) {
    const Graphics::ForwardLightEntry* entry = m_forwardLights.Find(KeyOf(lights, lump));
    return entry && entry->lights.IsValid() ? entry->lights : m_defaultLightConstants;
}

const Graphics::ConstantBuffer& Renderer::FindObjectShadowConstants(const qvForwardLightSet& lights, const Lump* lump) {
    const Graphics::ForwardLightEntry* entry = m_forwardLights.Find(KeyOf(lights, lump));
    return entry && entry->shadowMatrices.IsValid() ? entry->shadowMatrices : m_defaultConstants;
}

bool Renderer::IsObjectEntryCurrent(const qvForwardLightSet& lights, const Lump* lump) {
    const Graphics::ForwardLightEntry* entry = m_forwardLights.Find(KeyOf(lights, lump));
    // The entry's age holds a frame stamp, not a number of frames. Ask before calling
    // GetObjectLightConstants, which passes this frame's stamp when it looks the entry up.
    return entry && entry->age == m_frameStamp;
}

// ---- Scene targets -----------------------------------------------------------------------------------

void Renderer::EnableRenderingMode() {
    if (m_deferredShading && m_deferred) return;
    m_deferredShading = true;
    if (!m_deferred) m_deferred = std::make_unique<Graphics::DeferredRenderer>();
}

void Renderer::SetRenderingMode(bool deferred) {
    // Switching to forward shading only lowers the flag. The deferred renderer and its resources
    // stay, so switching back does not build them again.
    if (deferred) EnableRenderingMode();
    else m_deferredShading = false;
}

void Renderer::ClearViewTargets(const Graphics::ViewRecord& view, Graphics::CommandProcessor& processor) {
    // A device reset only marks the effects for reloading; the work is done here, when the first
    // view after it is cleared. The utility effects are loaded first, then the deferred renderer
    // binds its effect anew.
    if (m_effectReloadPending) {
        LoadUtilityEffects();
        if (m_deferred) m_deferred->BindEffect();
        m_effectReloadPending = false;
    }
    // The clear colour has alpha in its highest byte, then red, green and blue: 0xFF336699 becomes
    // 0.2, 0.4, 0.6 with alpha 1.0.
    const std::uint32_t c = view.clearColour;
    const float colour[4] = {static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                             static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
    BindSceneTargets(processor, true, colour);
}

void Renderer::BindSceneTargets(Graphics::CommandProcessor& processor, bool clear, const float colour[4]) {
    if (m_deferredShading) {
        // The G-buffer's clear values are fixed: the colour is not used.
        if (clear) m_gbuffer.Clear(processor);
        m_gbuffer.Bind(processor);
        // Records which targets the scene currently goes to. The other functions that bind the HDR
        // target or resolve the lighting lower it again, so it has to be kept up wherever the
        // scene's targets change.
        m_gbufferBound = true;
        return;
    }
    m_gbufferBound = false;
    // Forward shading draws into the HDR target but shares the G-buffer's depth-stencil, so later
    // passes find the depth in the same place in both modes. It is cleared to 1.0, the far end.
    Graphics::DepthStencil* depth = m_gbuffer.GetDepthStencil();
    if (clear) {
        if (m_hdrTarget) processor.ClearRenderTargets(m_hdrTarget, colour, -1);
        if (depth) processor.ClearDepthStencil(depth, 1.0f, 0);
    }
    // A pointer to an image pointer is not a pointer to a resource pointer. The conversion goes
    // through a local whose address can be passed.
    Graphics::GpuResource* target = m_hdrTarget;
    processor.SetRenderTargetImages(1, &target, depth, 0);
}

void Renderer::BindHdrTarget(RenderContext& context) {
    Graphics::CommandProcessor* processor = context.GetCommandProcessor();
    if (!processor) return;
    if (const Graphics::View* view = context.GetView()) {
        std::int32_t viewport[4];
        view->GetViewport(viewport);
        // The viewport is set again from the view, because the pass before may have drawn with a
        // smaller one, as BindHalfResolutionTarget does. The depth-stencil is bound along, so what
        // follows is still hidden by the scene.
        processor->SetViewport(static_cast<float>(viewport[0]), static_cast<float>(viewport[1]),
                               static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));
    }
    m_gbufferBound = false;
    Graphics::GpuResource* target = m_hdrTarget;
    processor->SetRenderTargetImages(1, &target, m_gbuffer.GetDepthStencil(), 0);
}

// Returns false, with nothing bound or changed, when the processor, the view or the half-size
// target is missing. On true the target is bound and already cleared, and BindHdrTarget is the way
// back to full size.
bool Renderer::BindHalfResolutionTarget(RenderContext& context) {
    Graphics::CommandProcessor* processor = context.GetCommandProcessor();
    const Graphics::View* view = context.GetView();
    Graphics::GpuResource* half = m_halfView ? m_halfView->GetTarget(0) : nullptr;
    if (!processor || !view || !half) return false;
    std::int32_t viewport[4];
    view->GetViewport(viewport);
    // The view's offset is dropped, since the half-size picture starts at the origin: a view of
    // {100, 50, 1280, 720} draws to {0, 0, 640, 360}. No depth-stencil is bound, because the
    // scene's is full size and D3D11 wants matching sizes.
    processor->SetViewport(0.0f, 0.0f, static_cast<float>(viewport[2] / 2), static_cast<float>(viewport[3] / 2));
    processor->SetRenderTargetImages(1, &half, nullptr, 0);
    constexpr float kClear[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    processor->ClearBoundRenderTargets(kClear);
    return true;
}

void Renderer::BindSceneTargetsNoClear(Graphics::CommandProcessor& processor) {
    constexpr float kUnused[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    BindSceneTargets(processor, false, kUnused);
}

// ---- Passes ------------------------------------------------------------------------------------------

namespace {

// The buckets drawn after the deferred lighting, whose lit materials are lit where they draw.
bool IsForwardLitBucket(int bucket) {
    return bucket == Graphics::kBucketRefractive || bucket == Graphics::kBucketTranslucentHalf ||
           bucket == Graphics::kBucketTranslucentFirst || bucket == Graphics::kBucketTranslucentSecond ||
           bucket == Graphics::kBucketTranslucentThird;
}

}  // namespace

// Draws the bucket, draws it as shadow casters, or in any other mode just reports it. The returned
// range points into the context's bucket and is good only while that bucket is left unchanged.
Graphics::BucketRange Renderer::Visit(RenderContext& context, int bucket, Graphics::VisitMode mode, const char* name,
                                      std::uint8_t flag) {
    const RenderContext::Bucket& items = context.GetList(bucket);
    const Graphics::BucketRange range{items.data(), items.data() + items.size()};
    // The commands are looked up for exactly this bucket, and the start of the bucket goes with
    // them: CommandOf turns an item's address into an index by subtracting it.
    const Graphics::DrawTarget target{context.GetCommandProcessor(), context.GetView(), CommandsFor(context, bucket), bucket,
                                      items.data(), context.GetRasterizerSet()};
    if (mode == Graphics::VisitMode::Draw)
        DrawItems(target, range.first, range.end, {name, flag, !IsDeferredShading() || IsForwardLitBucket(bucket)});
    else if (mode == Graphics::VisitMode::Shadow)
        DrawItemsShadow(target, range.first, range.end);
    return range;
}

Graphics::BucketRange Renderer::VisitOpaques(RenderContext& context, Graphics::VisitMode mode, std::uint8_t flag) {
    return Visit(context, Graphics::kBucketOpaques, mode, "Opaques", flag);
}

Graphics::BucketRange Renderer::VisitOpaquesUnlit(RenderContext& context, Graphics::VisitMode mode, std::uint8_t flag) {
    return Visit(context, Graphics::kBucketOpaquesUnlit, mode, "Opaques Unlit", flag);
}

Graphics::BucketRange Renderer::VisitNoSortAlpha(RenderContext& context, Graphics::VisitMode mode, std::uint8_t flag) {
    return Visit(context, Graphics::kBucketNoSortAlpha, mode, "NoSortAlpha", flag);
}

void Renderer::VisitProjectedDecal(RenderContext& context) {
    Visit(context, Graphics::kBucketProjectedDecal, Graphics::VisitMode::Draw, "Projected Decal", 0);
}

void Renderer::VisitRefractive(RenderContext& context) {
    Visit(context, Graphics::kBucketRefractive, Graphics::VisitMode::Draw, "Refractive", 0);
}

namespace {
constexpr int kTranslucentBuckets[3] = {Graphics::kBucketTranslucentFirst, Graphics::kBucketTranslucentSecond,
                                        Graphics::kBucketTranslucentThird};

// The split of a translucent bucket, never past its end.
std::size_t SplitOf(const RenderContext& context, int bucket) {
    // A split of 5 in a bucket of 3 items becomes 3: the pass before refraction then draws all
    // three and the one after it draws none, instead of reading past the end.
    return std::min<std::size_t>(context.GetSplitCount(bucket), context.GetList(bucket).size());
}
}  // namespace

void Renderer::VisitTranslucentPreRefractive(RenderContext& context) {
    // Draws the front part of each bucket, up to its split. VisitTranslucentPostRefractive draws
    // the rest, so between them each item is drawn exactly once.
    for (int bucket : kTranslucentBuckets) {
        const RenderContext::Bucket& items = context.GetList(bucket);
        DrawItems(context, items.data(), items.data() + SplitOf(context, bucket), {"Translucent pre refractive", 0, true});
    }
}

void Renderer::VisitTranslucentPostRefractive(RenderContext& context, Graphics::VisitMode mode) {
    for (int bucket : kTranslucentBuckets) {
        const RenderContext::Bucket& items = context.GetList(bucket);
        // Starts where the pass before refraction stopped: with a split of 2 in a bucket of 5,
        // items 0 and 1 went before and items 2 to 4 are drawn now.
        const Graphics::BucketItem* first = items.data() + SplitOf(context, bucket);
        const Graphics::BucketItem* end = items.data() + items.size();
        if (mode == Graphics::VisitMode::Draw)
            DrawItems(context, first, end, {"Translucent post refractive", 0, true});
        else if (mode == Graphics::VisitMode::Shadow)
            DrawItemsShadow(context, first, end);
    }
}

void Renderer::VisitTranslucentPostRefractiveHalf(RenderContext& context) {
    Visit(context, Graphics::kBucketTranslucentHalf, Graphics::VisitMode::Draw, "Translucent post refractive", 0);
}

// The order is fixed by who reads what: opaques write the depth, the linear-depth pass converts
// it, projected decals read the result, and the unsorted alpha is laid over the lot. Returns
// without drawing if the context has no processor or no view.
void Renderer::DrawOpaques(RenderContext& context) {
    Graphics::CommandProcessor* processor = context.GetCommandProcessor();
    Graphics::View* view = context.GetView();
    const Graphics::ViewRecord* record = context.GetViewRecord();
    if (!processor || !view) return;
    std::int32_t viewport[4];
    view->GetViewport(viewport);
    processor->SetViewport(static_cast<float>(viewport[0]), static_cast<float>(viewport[1]),
                           static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));
    {
        // The enclosing block ends this timing before the linear-depth pass starts its own; the
        // G-buffer timing is taken up again for the decals and the unsorted alpha.
        const Graphics::PassScope timed(Graphics::RenderPass::GBuffer);
        VisitOpaques(context, Graphics::VisitMode::Draw, VelocityFlag(context));
    }
    const std::int32_t classification = record ? record->classification : 0;
    // Both bounds are exclusive. A view without a record counts as classification 0.
    if (classification > kQvLinearDepthClassLow && classification < kQvLinearDepthClassHigh) {
        const Graphics::PassScope timed(Graphics::RenderPass::LinearDepth);
        ComputeLinearDepth(*view);
        ++m_linearDepthPasses;
    }
    const Graphics::PassScope timed(Graphics::RenderPass::GBuffer);
    // The linear-depth pass drew into a target of its own, so the scene's targets are bound again.
    // Clearing here would throw away the opaques just drawn.
    BindSceneTargetsNoClear(*processor);
    VisitProjectedDecal(context);
    // Unsorted alpha sits on the opaques it decorates: its states pull it towards the camera.
    Graphics::RasterizerSet* saved = context.GetRasterizerSet();
    context.SetRasterizerSet(m_rasterizerSets[2].get());
    VisitNoSortAlpha(context, Graphics::VisitMode::Draw);
    // The set belongs to the context and is read by the passes that follow. Left in place, the
    // bias would pull their surfaces forward as well.
    context.SetRasterizerSet(saved);
}

std::uint8_t Renderer::VelocityFlag(const RenderContext& context) const {
    const PostProcessGenericInterface* post = qv_PostProcess_Get();
    if (!post || !post->IsMotionBlurActive()) return 0;
    // The bit that keeps last frame's capture also keeps a view out of the velocity output.
    const Graphics::ViewRecord* record = context.GetViewRecord();
    // The condition covers the whole test: the flag is 0 when there is a record and it keeps its
    // capture, and 1 otherwise, also for a context without a record. The value goes on to the
    // technique selection of the opaques.
    return record && (record->flags & Graphics::kQvViewRecordKeepCapture) ? 0 : 1;
}

// Turns the G-buffer into a lit picture in the HDR target. The post-process hand-over comes first,
// because the ambient occlusion it prepares is an input of the lighting below.
void Renderer::ResolveLighting(RenderContext& context) {
    const Graphics::PassScope timed(Graphics::RenderPass::Lighting);
    Graphics::CommandProcessor* processor = context.GetCommandProcessor();
    const Graphics::ViewRecord* record = context.GetViewRecord();
    if (PostProcessGenericInterface* post = qv_PostProcess_Get()) {
        post->SetVelocityImage(m_gbuffer.GetTarget(2));
        // left out(graphics/post): the linear-depth image handed over with the velocity image: the
        // post-process interface is described taking the velocity image alone (its Render reaches the
        // linear-depth image through the renderer it is given), so there is no call to hand it to.
        // A view that wants ambient occlusion gets it before its lighting reads it.
        if (record && record->viewport && (record->flags & Graphics::kQvViewGlobalLightsVariant))
            post->PrepareAmbientOcclusion(this, record->viewport);
    }
    if (m_deferred && processor && record) {
        Graphics::DeferredRenderer::Inputs inputs;
        inputs.view = context.GetView();
        inputs.viewFlags = record->flags;
        inputs.hdrTarget = m_hdrTarget;
        inputs.gbuffer = &m_gbuffer;
        inputs.linearDepth = m_linearDepthView ? m_linearDepthView->GetTarget(0) : nullptr;
        inputs.whiteImage = m_white;
        // Only a view that prepared its ambient occlusion reads it.
        inputs.ambientOcclusion = (record->flags & Graphics::kQvViewGlobalLightsVariant) ? m_auxiliary : nullptr;
        inputs.blackImage = m_black;
        inputs.environmentBrdf = m_envBrdf;
        // Image 0 is not passed on: the three maps are environment images 1 to 3.
        for (std::uint32_t i = 0; i < 3; ++i) inputs.environmentMaps[i] = GetEnvironmentImage(i + 1);
        inputs.lightProbes = GetLightProbeBuffer(record->world);
        // The global shadow set belongs to the main view. A secondary view leaves the input at its
        // default, so it is lit without those shadows.
        if (!(record->flags & Graphics::kQvViewSecondary))
            if (Graphics::WorldShadows* shadows = record->world ? GetWorldShadows(record->world) : nullptr)
                inputs.globalShadows = shadows->GetGlobalSet();
        inputs.depthBoundTest = m_depthBoundTest;
        m_deferred->RenderLighting(*processor, inputs);
    }
    // The lighting reads the G-buffer as its source, so it no longer counts as the scene's target
    // from here on.
    m_gbufferBound = false;
}

void Renderer::CollectLights(const Graphics::ViewRecord& view) {
    if (!m_deferred || !m_processor || !view.view) return;
    Graphics::LightingCamera camera;
    camera.world = view.view->GetCameraMatrix();
    camera.viewProjection = view.view->GetViewProjection();
    camera.nearDistance = view.view->GetNear();
    camera.farDistance = view.view->GetFar();
    // A list supplied with the view is used as it stands, with the shadow sets its entries already
    // carry. A view without a world has nothing to fall back on, so it takes this path even when
    // its list is empty.
    if (view.lights || !view.world) {
        m_deferred->CollectLights(*m_processor, view.flags, camera, view.lights, view.lightCount);
        return;
    }
    // Without a list of its owner's the view is lit by its world's visible lights, each with the shadow
    // set the shadow assignment gave it.
    const std::vector<Lump*> visible = view.world->GetVisibleLights();
    Graphics::WorldShadows* shadows = GetWorldShadows(view.world);
    // The entries live only until this function returns. They are handed over for the length of
    // the call, in the order in which the world reports its lights.
    std::vector<Graphics::LightListEntry> entries(visible.size());
    for (std::size_t i = 0; i < visible.size(); ++i) {
        entries[i].lump = visible[i];
        entries[i].shadowSet = shadows ? shadows->GetSet(visible[i]) : nullptr;
    }
    m_deferred->CollectLights(*m_processor, view.flags, camera, entries.data(), entries.size());
}

void Renderer::DrawPolyLines(RenderContext& context) {
    Graphics::CommandProcessor* processor = context.GetCommandProcessor();
    if (!processor) return;
    Graphics::GpuResource* target = m_hdrTarget;
    // No depth-stencil is bound, so there is no depth test and the lines show through whatever the
    // scene has in front of them.
    processor->SetRenderTargetImages(1, &target, nullptr, 0);
    Visit(context, Graphics::kBucketPolyLines, Graphics::VisitMode::Draw, "PolyLines", 0);
}

// ---- Blend modes and shadow techniques ---------------------------------------------------------------

qvD3D11BlendState* Renderer::GetBlendState(int mode, bool writeAlpha) const {
    // A mode out of range gives the opaque state with all channels written, whatever writeAlpha
    // says. Otherwise the mode picks the slot: mode 5 without alpha is 11 + 5 = 16.
    if (mode < 0 || mode >= kQvBlendModes) return g_blendStates[kQvBlendModeOpaque];
    return g_blendStates[(writeAlpha ? 0 : kQvBlendModes) + mode];
}

void Renderer::SetBlendMode(Graphics::CommandProcessor& processor, int mode) const {
    // Unlike GetBlendState, a mode out of range leaves the bound state alone. The slot comes from
    // the first half of the table, so this path writes alpha too.
    if (mode < 0 || mode >= kQvBlendModes) return;
    processor.SetBlendState(g_blendStates[mode], kQvBlendModeTag);
}

Graphics::TechniqueKey Renderer::ShadowTechniqueKey(const Material* material, std::uint32_t stateBits) {
    // The mask flag is tested before the translucent one, so a material with both casts as a mask.
    // Without a material the caster is plain.
    const std::uint32_t flags = material ? material->mFlags : 0;
    const char* name = (flags & kQvMaterialFlagShadowMask)          ? "ShadowMask"
                       : (flags & kQvMaterialFlagShadowTranslucent) ? "ShadowTranslucent"
                                                                    : "Shadow";
    return Graphics::MakeTechniqueKey(name, stateBits);
}

Graphics::TechniqueKey Renderer::SetupShadowTechnique(const Material* material, std::uint32_t stateBits) const {
    const std::uint32_t flags = material ? material->mFlags : 0;
    // The mask and translucent casters read their material's alpha: its source goes on the effect first.
    if (material && m_shadows && (flags & (kQvMaterialFlagShadowMask | kQvMaterialFlagShadowTranslucent))) {
        // The shadow effect is shared by all casters, so what is set here stays on it until the
        // next mask or translucent caster replaces it. That is why this has to run for each such
        // item right before its passes are applied; plain casters skip it.
        Graphics::Effect& shadows = *m_shadows;
        shadows.SetSampler(Graphics::kQvSamplerId_Diffuse, material->GetSampler(Graphics::kQvSamplerId_Diffuse));
        // left out(graphics/data): an image with a replacement flagged on it bound as that replacement:
        // nothing in the engine gives an image a replacement, so every image binds as itself.
        shadows.SetImage(Graphics::kQvTexId_DiffuseColour, material->GetTexture(Graphics::kQvTexId_DiffuseColour));
        shadows.SetConstantBuffer(Graphics::kQvCBufferId_MaterialData, &material->GetMaterialDataBuffer());
        shadows.SetConstantBuffer(Graphics::kQvCBufferId_VirtualTexturing, &material->GetVirtualTexturingBuffer());
        shadows.SetConstantBuffer(Graphics::kQvCBufferId_MaterialMats, &material->GetTextureTransformBuffer());
        // The texture streamer's page table, when it has one.
        if (Graphics::GpuResource* table = qv_Graphics_GetPageTableResource(GraphicSystem::Instance()))
            shadows.SetImage(Graphics::kQvTexId_PageTable, table);
        shadows.SetSampler(Graphics::kQvSamplerId_PageTable, qv_GetCachedSamplerState(1));
    }
    return ShadowTechniqueKey(material, stateBits);
}

// ---- Drawing ranges ----------------------------------------------------------------------------------

namespace {

// The record a lump object draws itself from: {lump, mesh part, material, 0, 0}.
Graphics::DrawItem LumpRecord(const Graphics::BucketItem& item) {
    Graphics::DrawItem record;
    record.lump = item.lump;
    record.part = item.part;
    record.material = item.material;
    record.value = item.value;
    return record;
}

// Applies each pass of a range, drawing the item's command after each (when it has one); the count
// applied.
std::uint32_t ApplyPasses(Graphics::Effect::PassRange range, Graphics::CommandProcessor& processor,
                          Graphics::Effect* effect, const Graphics::DrawCommand* command = nullptr,
                          const Graphics::ViewCommands* commands = nullptr) {
    // The command and the command list come as a pair: the list is dereferenced whenever a command
    // is given. Without a command the passes are applied and counted, and no draw is issued here.
    std::uint32_t applied = 0;
    // The instance block goes on the effect before the loop, so that it is in place when the
    // passes are applied.
    if (command && effect && command->instanceData.IsValid())
        effect->SetConstantBuffer(static_cast<std::uint32_t>(Graphics::kQvCBufferId_InstanceData), &command->instanceData);
    for (const Graphics::Pass* pass = range.first; pass != range.second; ++pass) {
        // A pass that cannot be applied is skipped together with its draw, which would otherwise
        // go out with the state of the pass before.
        if (!Graphics::Pass::Apply(pass, processor, effect, 0)) continue;
        ++applied;
        if (command) Graphics::ExecuteCommand(processor, *command, *commands);
    }
    return applied;
}

// The command an item of the target's bucket draws through: null for none; `covered` when an earlier
// item's instanced command draws it.
const Graphics::DrawCommand* CommandOf(const Graphics::DrawTarget& target, const Graphics::BucketItem* item, bool* covered) {
    *covered = false;
    if (!target.commands || target.bucket < 0 || target.bucket >= Graphics::ViewCommands::kBucketCount || !target.bucketStart)
        return nullptr;
    const auto& indices = target.commands->itemCommands[static_cast<std::size_t>(target.bucket)];
    // The item must lie in the bucket the target names, since its distance from the bucket's start
    // is the index. Item 3 reads entry 3 of the table; an entry of 2 there means the bucket's
    // third command, and a negative entry means no command.
    const auto at = static_cast<std::size_t>(item - target.bucketStart);
    if (at >= indices.size()) return nullptr;
    const std::int32_t index = indices[at];
    if (index == Graphics::kQvItemCovered) *covered = true;
    const auto& list = target.commands->buckets[static_cast<std::size_t>(target.bucket)];
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? &list[static_cast<std::size_t>(index)] : nullptr;
}

// The pipeline-state word a command's item draws with: its own, with the command's instance format in the
// top byte (0 for a single command).
std::uint32_t InstancedStateWord(std::uint32_t stateBits, const Graphics::DrawCommand& command) {
    constexpr std::uint32_t kInstanceFormatBits = 0xFF000000u;
    // The state word's own top byte is replaced, not combined: state 0x01001234 with a draw key of
    // 0x02ABCDEF gives 0x02001234, the same state with the skinned instance format.
    return (stateBits & ~kInstanceFormatBits) | (command.drawKey & kInstanceFormatBits);
}

// A material's per-frame upload (its constant blocks and texture transforms) before its first draw of
// the frame; later draws of the same frame upload nothing. Frame numbers start at 1, so that a material
// never updated (frame 0) uploads at the first frame.
void UpdateMaterial(Material& material, Graphics::CommandProcessor& processor, const Renderer& renderer) {
    Graphics::ViewContext context;
    context.frameId = qv_System_GetFrameCount() + 1;
    context.commandProcessor = &processor;
    // What see-through materials sample: the scene behind them and the split-sum lookup.
    context.scaledRenderTarget = renderer.GetRefractionCopy();
    context.environmentBrdf = renderer.GetEnvironmentBrdf();
    // What projected decals read to find the scene under their boxes (the opaques' depth along the view).
    const Graphics::View* linearDepth = renderer.GetLinearDepthView();
    context.linearDepth = linearDepth ? linearDepth->GetTarget(0) : nullptr;
    material.Update(context);
}

}  // namespace

// An item takes one of four ways: without a mesh part its object draws itself with this pass's
// processor and view; with a command it goes out through that command, possibly for a whole run;
// with only a lump its object draws the part; otherwise the material's passes are applied
// directly. Items without a material are skipped.
void Renderer::DrawItems(const Graphics::DrawTarget& target, const Graphics::BucketItem* first,
                         const Graphics::BucketItem* end, const Graphics::DrawPass& pass) {
    // Counts the passes applied for this range alone. Items that draw themselves through their
    // object are not counted here.
    m_appliedPasses = 0;
    if (!target.processor || !target.view) return;
    // The test of the pointer itself covers an empty bucket, whose data pointer may be null.
    for (const Graphics::BucketItem* item = first; item && item != end; ++item) {
        if (!item->material) continue;
        if (!item->part) {
            // Geometry made each frame (skid marks, lightning) has no mesh part: its object draws itself
            // with the pass's processor and view.
            if (LumpObject* object = item->lump ? item->lump->GetObject() : nullptr) {
                qvD3D11RasterizerState* rasterizer = item->rasterizer;
                if (target.rasterizers) {
                    // Mirroring turns the winding of the triangles round, so a mirrored lump needs
                    // another state from the set. Without a set on the target, the item's own
                    // state is used.
                    const bool mirrored = item->lump->flags & Lump::MIRRORED;
                    rasterizer = target.rasterizers->Get(qv_Renderer_MaterialRasterizerIndex(*item->material, mirrored));
                }
                Graphics::RenderContext draw{target.processor, target.view,   rasterizer,         pass.flag,
                                             this,             !pass.forwardLit, target.lightProbes};
                Graphics::DrawItem record = LumpRecord(*item);
                object->Draw(&draw, &record, nullptr);
            }
            continue;
        }
        bool covered = false;
        const Graphics::DrawCommand* command = CommandOf(target, item, &covered);
        if (covered) continue;  // drawn by its run's command
        // A forward pass keys its draws by the lights it bound (a deferred pass lights nothing here).
        qvForwardLightSet lights;
        const bool lit = pass.forwardLit && BindLightGroup(*item, &lights);
        // The bone matrices go on the material before its technique is selected and its passes are
        // applied, so that a skinned item does not draw with the pose of the last one that used
        // this material.
        if (item->skinning) item->material->SetTextureSlot(kQvBoneMatrixBufferId, item->skinning);
        if (command) {
            target.processor->SetRasterizerState(command->rasterizer ? command->rasterizer : item->rasterizer);
            // An instanced run draws with the technique of its instanced word (the instance format in the
            // top byte): its shaders read the world rows from the instance stream, not the object block,
            // which a run does not bind. Runs are only built for effects that have one; the item's own
            // technique would put every instance where the last bound object block says.
            const std::uint32_t word = InstancedStateWord(item->stateBits, *command);
            const Graphics::Effect::PassRange range =
                qv_Renderer_SelectTechnique(*item->material, word, !pass.forwardLit, pass.flag, lit ? &lights : nullptr, nullptr);
            // A reference is held for the length of the draw, so the effect cannot go away while
            // its passes are being applied.
            const std::shared_ptr<Graphics::Effect> effect = item->material->GetEffect();
            if (!effect) continue;
            UpdateMaterial(*item->material, *target.processor, *this);
            effect->SetConstantBuffer(kQvViewportValuesId, &target.view->GetConstantBuffer());
            m_appliedPasses += ApplyPasses(range, *target.processor, effect.get(), command, target.commands);
            continue;
        }
        if (item->lump) {
            if (LumpObject* object = item->lump->GetObject()) {
                // The object gets a null draw context here, unlike the case without a mesh part
                // above: the item's part and material in the record are all it is told.
                Graphics::DrawItem record = LumpRecord(*item);
                object->Draw(nullptr, &record, nullptr);
            }
            continue;
        }
        target.processor->SetRasterizerState(item->rasterizer);
        const Graphics::Effect::PassRange range = qv_Renderer_SelectTechnique(
            *item->material, item->stateBits, !pass.forwardLit, pass.flag, lit ? &lights : nullptr, nullptr);
        const std::shared_ptr<Graphics::Effect> effect = item->material->GetEffect();
        if (!effect) continue;
        UpdateMaterial(*item->material, *target.processor, *this);
        effect->SetConstantBuffer(kQvViewportValuesId, &target.view->GetConstantBuffer());
        m_appliedPasses += ApplyPasses(range, *target.processor, effect.get());
    }
}

bool Renderer::BindLightGroup(const Graphics::BucketItem& item, qvForwardLightSet* bound) {
    QV_ASSERT_MSG(bound, "BindLightGroup needs its bound");
    *bound = qvForwardLightSet{};
    // The caller's set has been emptied by now, so on false it holds no lights from an earlier
    // item. True means the material is lit, even if not one light reaches the lump: the technique
    // is then chosen with an empty set.
    if (!IsLightingEnabled() || !item.material || !(item.material->mFlags & kMaterialFlag_Lit)) return false;
    // The lights the capture found for the lump, in the kind order the forward shaders read.
    qvForwardLightSet& lights = *bound;
    if (const LumpLightList* list = item.lump ? item.lump->lightList : nullptr) {
        for (int i = 0; i < list->count && i < LumpLightList::kCapacity; ++i)
            qv_LightSet_AddLight(&lights, list->entries[i].lightLump);
    }
    // The order matters: shadow renderers are looked up for the lights already in the set, and the
    // binding then reads lights and shadows together. A light added after this point would be left
    // without either.
    qv_Renderer_AddShadowRenderers(*this, &lights);
    qv_Renderer_BindLightsToMaterial(*this, *item.material, &lights, item.lump);
    return true;
}

Graphics::DrawTarget Renderer::TargetOf(RenderContext& context, const Graphics::BucketItem* first) const {
    Graphics::DrawTarget target{context.GetCommandProcessor(), context.GetView()};
    target.rasterizers = context.GetRasterizerSet();
    if (const Graphics::ViewRecord* record = context.GetViewRecord()) target.lightProbes = GetLightProbeBuffer(record->world);
    // A range of one of the context's buckets draws through that bucket's commands.
    for (int bucket = 0; bucket < RenderContext::kListCount && first; ++bucket) {
        // The range carries no bucket number, so the bucket is found by address: the one whose
        // storage contains the first item. A range from elsewhere, or an empty one, matches none
        // and is drawn without commands.
        const RenderContext::Bucket& items = context.GetList(bucket);
        if (!items.empty() && first >= items.data() && first < items.data() + items.size()) {
            target.commands = CommandsFor(context, bucket);
            target.bucket = bucket;
            target.bucketStart = items.data();
            break;
        }
    }
    return target;
}

void Renderer::DrawItems(RenderContext& context, const Graphics::BucketItem* first, const Graphics::BucketItem* end,
                         const Graphics::DrawPass& pass) {
    DrawItems(TargetOf(context, first), first, end, pass);
}

void Renderer::DrawItemsShadow(RenderContext& context, const Graphics::BucketItem* first,
                               const Graphics::BucketItem* end) {
    DrawItemsShadow(TargetOf(context, first), first, end);
}

// Draws casters with the one shadow effect instead of each material's own. Items without a mesh
// part are skipped, so geometry that draws itself each frame casts nothing through this path.
void Renderer::DrawItemsShadow(const Graphics::DrawTarget& target, const Graphics::BucketItem* first,
                               const Graphics::BucketItem* end) {
    m_appliedPasses = 0;
    const std::shared_ptr<Graphics::Effect> shadows = m_shadows;
    if (!shadows || first == end || !target.processor || !target.view) return;
    // The effect still carries the bindings of its last use. They are cleared first and the view's
    // constants set afterwards; the other way round the constants would be lost.
    shadows->ClearBindings();
    shadows->SetConstantBuffer(kQvViewportValuesId, &target.view->GetConstantBuffer());
    for (const Graphics::BucketItem* item = first; item && item != end; ++item) {
        if (!item->material || !item->part) continue;
        bool covered = false;
        const Graphics::DrawCommand* command = CommandOf(target, item, &covered);
        if (covered) continue;  // drawn by its run's command
        // The bones go on the shadow effect and not on the material, because the material's own
        // effect takes no part in this pass.
        if (item->skinning) shadows->SetImage(static_cast<std::uint32_t>(kQvBoneMatrixBufferId), item->skinning);
        if (command) {
            target.processor->SetRasterizerState(command->rasterizer ? command->rasterizer : item->rasterizer);
            const std::uint32_t word = InstancedStateWord(item->stateBits, *command);
            // The technique's key and its bindings are prepared in one step: a mask or translucent
            // caster has its alpha source put on the effect before the passes are applied.
            const Graphics::Effect::PassRange range = shadows->GetTechnique(SetupShadowTechnique(item->material, word));
            m_appliedPasses += ApplyPasses(range, *target.processor, shadows.get(), command, target.commands);
            continue;
        }
        if (item->lump) {
            if (LumpObject* object = item->lump->GetObject()) {
                Graphics::DrawItem record = LumpRecord(*item);
                object->DrawDepth(nullptr, &record, nullptr);
            }
            continue;
        }
        target.processor->SetRasterizerState(item->rasterizer);
        const Graphics::Effect::PassRange range =
            shadows->GetTechnique(SetupShadowTechnique(item->material, item->stateBits));
        m_appliedPasses += ApplyPasses(range, *target.processor, shadows.get());
    }
}

void Renderer::ComputeLinearDepth(const Graphics::View& view) {
    if (!m_linearDepthView || !m_processor) return;
    m_linearDepthView->SetNearFar(view.GetNear(), view.GetFar());
    // The pass covers the source view's size at the origin: program 21 reads the depth at the pixel's
    // position scaled by the viewport it is given.
    std::int32_t viewport[4];
    view.GetViewport(viewport);
    if (viewport[2] > 0 && viewport[3] > 0) m_linearDepthView->SetViewport(0, 0, viewport[2], viewport[3]);
    // The near and far distances and the rectangle set above only reach the shader through this
    // upload, so it has to come before the quad is drawn.
    m_linearDepthView->UpdateConstantsIfDirty(*m_processor);
    Graphics::DepthStencil* depth = m_gbuffer.GetDepthStencil();
    if (!depth || viewport[2] <= 0 || viewport[3] <= 0) return;
    Graphics::ScreenQuadDesc desc;
    desc.program = kQvLinearDepthProgram;
    // The quad is given the size of the whole depth-stencil, while the viewport above limits what
    // is covered to the source view's size.
    DrawScreenQuad(*m_linearDepthView, depth, depth->GetWidth(), depth->GetHeight(), desc);
    // The depth-stencil goes back to being a target: it must not stay bound as the pass's source.
    m_processor->SetPixelShaderResource(0, nullptr);
}

// ---- Coloured mips -----------------------------------------------------------------------------------

qvImage* Renderer::CreateColouredMips(std::uint32_t width, std::uint32_t height, const std::uint32_t* colours,
                                      std::size_t count) {
    // Counted from the shorter side: 64 by 16 gives 16, 8, 4, 2 and 1, five levels, and no more
    // than there are colours. A side of 0 gives no level, and the function returns null.
    std::uint32_t levels = 0;
    for (std::uint32_t side = std::min(width, height); side > 0; side >>= 1) ++levels;
    levels = std::min<std::uint32_t>(levels, static_cast<std::uint32_t>(count));
    if (levels == 0 || !m_processor) return nullptr;
    qvTextureDesc desc;
    qv_TextureDesc_Init(&desc);
    desc.width = static_cast<std::int32_t>(width);
    desc.height = static_cast<std::int32_t>(height);
    desc.format = QV_IMAGE_8888;
    // Each level is filled by clearing it, which needs an image that can be bound as a render
    // target.
    desc.flags = kColouredMipsFlags;
    desc.mipCount = static_cast<std::uint8_t>(levels);
    desc.name = "CreateColouredMipsTexture";
    qvImage* image = qv_Image_CreateFromDesc(&desc, nullptr);
    if (!image) return nullptr;
    qvGraphicsLockScope lock;
    for (std::uint32_t level = 0; level < levels; ++level) {
        const std::uint32_t c = colours[level];
        const float colour[4] = {static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                                 static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
        // If one level cannot be cleared, the whole image is given up, so a caller gets either a
        // fully coloured chain or null.
        if (!m_processor->ClearRenderTargets(image, colour, static_cast<std::int32_t>(level))) {
            qv_Image_Release(image);
            return nullptr;
        }
    }
    return image;
}

qvImage* Renderer::GetColouredMipsTexture(std::uint32_t width, std::uint32_t height) {
    const auto key = std::make_pair(width, height);
    // The cache owns the images, one for each size, and DetachDisplay and the destructor release
    // them: a caller borrows the pointer and must not release it. A failure is not stored, so the
    // next call tries again.
    if (auto found = m_colouredMips.find(key); found != m_colouredMips.end()) return found->second;
    qvImage* image = CreateColouredMips(width, height, kMipColours, std::size(kMipColours));
    if (image) m_colouredMips[key] = image;
    return image;
}

// Not cached: each call makes a new image, and its reference belongs to the caller.
qvImage* Renderer::CreateDefaultColouredMipsTexture() {
    return CreateColouredMips(kDummySide, kDummySide, kDefaultMipColours, std::size(kDefaultMipColours));
}

}  // namespace QV

// Has to run before the graphics system makes its renderer, since that goes through the maker set
// here. qv_GetRenderer casts without a check on the strength of this maker.
void qv_Renderer_InstallMaker() {
    qv_GraphicSystem_SetRendererMaker(
        []() -> std::unique_ptr<QV::Graphics::RendererBase> { return std::make_unique<QV::Renderer>(); });
    qv_GraphicsDevice_State().occlusionSettingsCreate.store(&qv_OcclusionSettings_Create, std::memory_order_release);
    qv_GraphicsDevice_State().occlusionSettingsDelete.store(&qv_OcclusionSettings_Delete, std::memory_order_release);
    qv_TextureTransform_InstallEvaluator();
}

QV::Renderer* qv_GetRenderer() {
    // Null without a graphics system, and also when the system has no renderer, so callers outside
    // the renderer's lifetime have to test the result.
    QV::GraphicSystem* system = QV::GraphicSystem::Instance();
    // The renderer of a graphics system is always made by the maker above.
    return system ? static_cast<QV::Renderer*>(system->GetRenderer()) : nullptr;
}
