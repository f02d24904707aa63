// QV::Renderer: what every view's drawing shares, and the passes that draw a view. Its device resources
// (the blend-mode table, the three rasterizer sets, the comparison sampler, the dummy and default images,
// the default light constants), the screen-sized targets (the G-buffer, the full and half "HDR target" and
// "linear_depth" with their views), the two frame-ring buffer pools, the command processor it issues every
// device call through, the render-thread task list run at each frame start, the technique choice of
// shadow casting, and the coloured-mips textures.
//
// A view is drawn from its task context: ClearViewTargets, DrawOpaques (buckets 0, 1 and 3), the lighting
// resolve of a deferred view, then the late visitors (unlit opaques, translucents split around the
// refractive items, the half-resolution list) and DrawPolyLines. Deferred shading draws the opaques into
// the G-buffer; forward shading into the HDR target over the G-buffer's depth.
//
// Blend modes: 22 states, the 11 modes with every channel written and the same 11 with red, green and
// blue only. Modes 7 and 8 are the state objects of modes 0 and 5. The table is shared by the process.
//
// Threads: every operation runs on the thread that holds the graphics-device lock, except QueueTask,
// which any thread may call (the list has its own lock), and BeginFrame and RenderFrame, which run on the
// main thread and take the locks they need.
//
// What the renderer holds is its base, RendererState (qv_RendererState.h); the records its draws pass along
// and its fixed numbers sit beside it (qv_RendererDrawRecords.h, qv_RendererConstants.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/graphics/render/qv_CpuSurface.h"
#include "engine/graphics/render/qv_RendererConstants.h"
#include "engine/graphics/render/qv_RendererDrawRecords.h"
#include "engine/graphics/render/qv_RendererState.h"

namespace QV {

class Renderer : public RendererState {
public:
    Renderer();
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The graphics system's calls: the display's processor and device resources, the screen size, and the
    // release of everything made on the device.
    void AttachDisplay(Graphics::CommandProcessor* processor) override;
    void ResizeScreen(std::uint32_t width, std::uint32_t height) override { SetScreenSize(width, height); }
    // The compositor's views of the default render target made again (they keep the size they were made at).
    void DefaultTargetChanged() override;
    void DetachDisplay() override;
    // The frame's render step: the frame start, the rings moved on, every world's drawable lists rebuilt
    // and the frame's views rendered.
    void RenderFrame() override;
    // The world listener registered, and told of the worlds that exist already; removed again.
    void StartListening() override;
    void StopListening() override;
    // The per-frame dynamic vertex memory, registered with the producers by the graphics system.
    IDynamicVertexPools* GetDynamicVertexPools() override { return &m_dynamicVertices; }
    Graphics::DynamicVertexPools& GetDynamicVertices() { return m_dynamicVertices; }

    // Per-lump instance slots (the lump listener assigns and releases them; waiting lumps get theirs at
    // the frame start).
    void AssignSlot(Lump* lump) { m_slots.Assign(lump); }
    void ReleaseSlot(Lump* lump) { m_slots.Release(lump); }
    Graphics::InstanceSlots& GetInstanceSlots() { return m_slots; }
    // The lumps that waited for a slot get theirs (the frame start's first step; the only place the
    // slot table grows).
    void ProcessPendingSlots() { m_slots.ProcessPending(); }
    // Once a frame, for a lump that moves or moved last frame: the slot's previous matrix takes the
    // current one, and the current one the lump's world matrix (a camera-aligned model's turned to face
    // the frame's facing camera, when there is one). Nothing without a slot.
    void UpdateSlotTransform(const Lump* lump) {
        m_slots.UpdateTransform(lump, m_frameStamp, m_hasFacingCamera ? &m_facingCamera : nullptr);
    }
    // The camera position that camera-aligned models turn to face this frame; null: none (they draw as
    // their lumps stand). RenderFrame sets it from the frame's first ordinary view. A lump's slot holds
    // one matrix a frame, which every view of the frame draws (its shadows included), so the models face
    // the main view's camera in every view; a second player's view sees them turned to the first.
    void SetFacingCamera(const qvV3* position) {
        m_hasFacingCamera = position != nullptr;
        if (position) m_facingCamera = *position;
    }
    bool GetFacingCamera(qvV3* position) const {
        if (m_hasFacingCamera && position) *position = m_facingCamera;
        return m_hasFacingCamera;
    }
    // The slot's current matrix set explicitly (previous keeps the old one; the slot counts as moved).
    void SetSlotTransform(const Lump* lump, const qvM34& matrix) { m_slots.SetTransform(lump, matrix, m_frameStamp); }
    // The lump's colour as the instance record carries it; white without a lump.
    static qvColour GetLumpColour(const Lump* lump);
    // The lump's cube-map id stored, true; without a slot the id is applied at the next frame start
    // (a render-thread task) and false is returned.
    bool SetLumpCubeMapId(Lump* lump, std::uint16_t id);
    // The id, 0 without a slot.
    std::uint16_t GetLumpCubeMapId(const Lump* lump) const;
    // The light-probe list index stored (true); false without a slot, nothing queued.
    bool SetLumpLightList(const Lump* lump, std::uint16_t index) { return m_slots.SetLightList(lump, index); }

    // ---- Per-draw constant buffers ----
    // The lump's 128-byte "InstanceData" block for this frame (its slot of the pool, remembered in the
    // lump's instance slot); an empty holder for a lump without a slot.
    const Graphics::ConstantBuffer& GetInstanceBuffer(const Lump* lump);
    // The pool's holder at the slot's remembered index, without taking it.
    const Graphics::ConstantBuffer& GetCurrentInstanceBuffer(const Lump* lump) const;
    // The lump's instance record written into its block (the palette's byte offset in the bone buffer
    // given), the upload stamped and counted.
    void UploadInstance(const Lump* lump, std::uint32_t paletteOffset);
    // True when the lump's block needs no upload this frame: uploaded this frame already, or unchanged
    // (not moving, upload counter back at 0) and still owning its pool slot (stamped then).
    bool IsInstanceCurrent(const Lump* lump);
    Graphics::InstanceBufferPool& GetInstanceBufferPool() { return m_instanceBuffers; }
    // The forward-lit draw's entry for its lights and lump (made or recycled for this frame), with its
    // 464-byte light block or its 1024-byte shadow-matrix block made when it lacks one.
    const Graphics::ConstantBuffer& GetObjectLightConstants(const qvForwardLightSet& lights, const Lump* lump);
    const Graphics::ConstantBuffer& GetObjectShadowConstants(const qvForwardLightSet& lights, const Lump* lump);
    // The entry's block, or the renderer's default one.
    const Graphics::ConstantBuffer& FindObjectLightConstants(const qvForwardLightSet& lights, const Lump* lump);
    const Graphics::ConstantBuffer& FindObjectShadowConstants(const qvForwardLightSet& lights, const Lump* lump);
    // True when the entry exists and was used this frame.
    bool IsObjectEntryCurrent(const qvForwardLightSet& lights, const Lump* lump);
    Graphics::ForwardLightCache& GetForwardLightCache() { return m_forwardLights; }
    std::uint16_t GetFrameStamp() const { return m_frameStamp; }

    // ---- Light probes and environment images (qv_RendererLightProbes.cpp) ----
    // The light-probe list index, at most the number of probe buffers made at the last rebuild; 0 without
    // a slot.
    std::uint16_t GetLumpLightList(const Lump* lump) const;
    // A world's entry in the probe registry (the world listener adds and removes them, keeping the order);
    // removal releases the world's buffer under the graphics-device lock. An unlisted world changes nothing.
    void AddLightProbeList(World* world);
    void RemoveLightProbeList(const World* world);
    // The world's probe buffer, or the default one (a single zero record) when it has none.
    Graphics::GpuBuffer* GetLightProbeBuffer(const World* world) const;
    Graphics::GpuBuffer* GetDefaultLightProbeBuffer() const { return m_defaultLightProbes; }
    // Queues one rebuild for the next frame start; further requests before it runs are merged.
    void RequestLightBufferRebuild();
    // Every listed world's buffer made again from its probes (108 bytes a record: its nine RGB triples
    // times the probe scale); worlds without probes get none.
    void RebuildLightBuffers();
    std::uint32_t GetLightProbeBufferCount() const { return m_lightProbeBuffers; }
    void SetLightProbeScale(float scale) { m_lightProbeScale = scale; }
    float GetLightProbeScale() const { return m_lightProbeScale; }
    // The environment image list: SetEnvironmentImage takes a reference on the new image first, releases
    // the old entry and extends the list with empty entries up to the index; an empty last entry is then
    // dropped. GetEnvironmentImage gives "Dummy Black Image" for an index outside or an empty entry.
    void SetEnvironmentImage(std::uint32_t index, qvImage* image);
    qvImage* GetEnvironmentImage(std::uint32_t index) const;
    std::size_t GetEnvironmentImageCount() const { return m_environmentImages.size(); }
    // Whether the list holds an image at the index (false past its end and for an empty entry).
    bool HasEnvironmentImage(std::uint32_t index) const {
        return index < m_environmentImages.size() && m_environmentImages[index] != nullptr;
    }

    // The lighting flag (on by default; the display opens with it off under kQvDisplayLightingOff): while
    // it is off, lit materials draw without the lights' block and the view's cube map, and scene captures
    // are told so.
    void SetLightingEnabled(bool on) override { m_lightingEnabled.store(on, std::memory_order_relaxed); }
    bool IsLightingEnabled() const { return m_lightingEnabled.load(std::memory_order_relaxed); }

    // ---- Draw commands ----
    // Instanced batching (on by default; it applies while deferred shading is on too).
    void SetInstancing(bool on) { m_instancing = on; }
    bool GetInstancing() const { return m_instancing; }
    // The debug switch of the spot lights' depth-bounds test in the lighting pass (off by default).
    void SetDepthBoundTest(bool on) { m_depthBoundTest = on; }
    bool GetDepthBoundTest() const { return m_depthBoundTest; }
    // How a forward-lit object chooses its (at most four) lights from the view's list when its draws are
    // prepared: off (the default), the first that reach it in list order; on, the directional lights at
    // the list's head and then the nearest point and spot lights that reach it.
    void SetForwardLightSelectMode(bool byDistance) { m_forwardLightsByDistance = byDistance; }
    bool GetForwardLightSelectMode() const { return m_forwardLightsByDistance; }
    // The developer switch of the shadow-map pool's visualisation: the pool's developer page leaves one
    // more line after its allocation policy while it is on.
    void SetShadowPoolVisualised(bool on) { m_shadowPoolVisualised.store(on, std::memory_order_relaxed); }
    bool IsShadowPoolVisualised() const { return m_shadowPoolVisualised.load(std::memory_order_relaxed); }
    // The commands last built for a context this frame (null before its first build; emptied at every
    // frame start).
    const Graphics::ViewCommands* GetViewCommands(const RenderContext& context) const;
    // The same, only when they were built for the context's current view record and the bucket's items.
    const Graphics::ViewCommands* CommandsFor(const RenderContext& context, int bucket) const;

    // The worlds the renderer draws (the world listener adds and removes them), in creation order, each
    // with the capture filter of its capture set-up (made again when the set-up changes, at the frame
    // start, with the world's root given to it).
    void AddWorld(World* world);
    void RemoveWorld(const World* world);
    std::vector<World*> GetWorlds() const;
    // The world's filter; null for a world the renderer does not draw or a set-up without a filter.
    ICaptureFilter* GetCaptureFilter(const World* world) const;
    // The shadow side of a drawn world (its lights' shadow-map sets), or null for a world not drawn.
    Graphics::WorldShadows* GetWorldShadows(const World* world) const;
    // The shadow assignment of a main view's world (qv_WorldShadows.h): nothing without a world or a
    // camera, or for a secondary view. The graphics system's pool lends its maps.
    void UpdateShadowLights(Graphics::ViewRecord& view);
    // The light's shadow-map set in the world this frame, or null.
    Graphics::ShadowMapSet* GetLightShadowSet(const World* world, const Lump* light) const;
    // What a forward-lit draw reads of the light's shadow this frame (its set in whichever drawn world
    // holds it, owned or lent by the pool), or null when the light has no set with active cascades and a
    // map. The record lives as long as the set.
    const qvForwardShadowRenderer* FindForwardShadowRenderer(const Lump* light) const;
    // The world's casters rendered once into its global shadow map from the light over the box.
    bool CaptureGlobalShadow(World* world, Lump* light, const qvBox& box);
    // A lump being destroyed leaves every world's shadow entries.
    void ForgetShadowLight(const Lump* lump);
    // A shadow-map set no longer used: deleted at the next frame start, after this frame's shadow tasks.
    void RetireShadowSet(Graphics::ShadowMapSet* set);
    // Calls visit with each world's filter, under the world list's lock (main thread: no frame runs).
    void VisitCaptureFilters(const std::function<void(ICaptureFilter&)>& visit);
    // Tells the world's filter the root of the level now shown in it (null: the world's own root).
    void SetCaptureRoot(const World* world, Lump* root);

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

    // The rendering mode: deferred shading (opaques into the G-buffer, lit by the lighting resolve) or,
    // switched off, forward shading of every lit draw into the HDR target. EnableRenderingMode turns
    // deferred shading on and makes the lighting resolve's renderer once; SetRenderingMode(false) keeps
    // that renderer for the next switch back, so the developers' toggle costs nothing after the first.
    void EnableRenderingMode();
    void SetRenderingMode(bool deferred);
    bool IsDeferredShading() const { return m_deferredShading; }
    bool IsGBufferBound() const { return m_gbufferBound; }
    // The sample word the next G-buffer is made with (count in the low byte).
    void SetGBufferSamples(std::uint16_t samples) { m_requestedSamples = samples; }
    const Graphics::GBuffer& GetGBuffer() const { return m_gbuffer; }
    Graphics::FrameRingPool& GetInstanceStreamPool() { return m_instancePool; }
    Graphics::FrameRingPool& GetBonePool() { return m_bonePool; }

    // Queues a task for the next frame start (any thread, the graphics-device lock held or not).
    void QueueTask(std::function<void()> task);
    // Runs the tasks queued before it in order under the graphics-device lock (one a task queues waits
    // for the next frame start), then counts the frame.
    void BeginFrame();
    std::uint32_t GetFrameCounter() const { return m_frameCounter; }
    // Both frame-ring pools move to their next region, under the graphics-device lock (once a frame).
    void AdvanceDynamicRings();
    // Before a view's draws: the pools map on allocation while the context's buckets become draw
    // commands (batched when instancing and deferred shading are both on), then are submitted.
    void PrepareViewDraws(RenderContext& context);

    // The view's targets: a pending effect reload done, then the scene targets bound and cleared to the
    // packed colour 0xAARRGGBB.
    void ClearViewTargets(const Graphics::ViewRecord& view, Graphics::CommandProcessor& processor);
    // Deferred: the G-buffer (cleared to its fixed values when asked) with its depth; forward: the HDR
    // target (cleared to the colour when asked) with the G-buffer's depth (cleared to 1 and 0).
    void BindSceneTargets(Graphics::CommandProcessor& processor, bool clear, const float colour[4]);
    // The context's view viewport set again and the HDR target bound with the G-buffer's depth (the
    // G-buffer counts as unbound).
    void BindHdrTarget(RenderContext& context);
    // The half-size "HDR target" bound alone with a viewport of half the context's view viewport (each
    // side halved, rounding down) at the origin, and cleared to (0, 0, 0, 1); false without it.
    bool BindHalfResolutionTarget(RenderContext& context);

    // The opaque passes of a view: "Opaques" (with velocity when motion blur wants it), the linear depth
    // for classifications 200..399, the scene targets bound again, "Projected Decal", and "NoSortAlpha"
    // drawn with the context's rasterizer set replaced by the depth-biased one (restored afterwards).
    void DrawOpaques(RenderContext& context);
    // 1 when the opaques of the context's view also write velocities: the post-process system is on with
    // motion blur and the view does not carry flag 0x40000; else 0.
    std::uint8_t VelocityFlag(const RenderContext& context) const;
    // After the opaques of a deferred view: the G-buffer's third image handed to the post-process system
    // as its velocity image, the lighting resolved into the HDR target from the G-buffer, which counts as
    // unbound afterwards.
    void ResolveLighting(RenderContext& context);
    // The view's light records and per-light buffers (the "PreprocessLights" job, on the graphics queue).
    void CollectLights(const Graphics::ViewRecord& view);
    Graphics::DeferredRenderer* GetDeferredRenderer() const { return m_deferred.get(); }
    // The HDR target alone (no depth) and bucket 8 drawn as "PolyLines".
    void DrawPolyLines(RenderContext& context);

    // Bucket visitors: mode Draw draws the bucket's range with DrawItems (the flag folded into the keys),
    // Shadow with DrawItemsShadow, RangeOnly only returns it. Projected decals, refractive items and the
    // two translucent halves draw only (any mode).
    Graphics::BucketRange VisitOpaques(RenderContext& context, Graphics::VisitMode mode, std::uint8_t flag = 0);
    Graphics::BucketRange VisitOpaquesUnlit(RenderContext& context, Graphics::VisitMode mode, std::uint8_t flag = 0);
    Graphics::BucketRange VisitNoSortAlpha(RenderContext& context, Graphics::VisitMode mode, std::uint8_t flag = 0);
    void VisitProjectedDecal(RenderContext& context);
    void VisitRefractive(RenderContext& context);
    // Buckets 4, 6 and 7 up to their split counts.
    void VisitTranslucentPreRefractive(RenderContext& context);
    // Buckets 4, 6 and 7 from their split counts on, each in the mode.
    void VisitTranslucentPostRefractive(RenderContext& context, Graphics::VisitMode mode);
    // The half-resolution translucent list (bucket 5).
    void VisitTranslucentPostRefractiveHalf(RenderContext& context);

    // The state of a mode: above 10, mode 9 of the first half; else the first half when alpha is
    // written, the second when not.
    qvD3D11BlendState* GetBlendState(int mode, bool writeAlpha) const;
    std::uint32_t GetLinearDepthPassCount() const { return m_linearDepthPasses; }
    // Binds the alpha-written state of modes 0..10 with the tag 255; a mode above 10 binds nothing.
    void SetBlendMode(Graphics::CommandProcessor& processor, int mode) const;

    // A shadow draw's set-up: the shadow-casting technique key of a material ("ShadowMask" for flag 0x2,
    // else "ShadowTranslucent" for 0x800000, else "Shadow", folded with the state bits), the mask and
    // translucent casters' material resources bound on the shadow effect first.
    Graphics::TechniqueKey SetupShadowTechnique(const Material* material, std::uint32_t stateBits) const;
    // The same key without binding the material's alpha source on the shadow effect.
    static Graphics::TechniqueKey ShadowTechniqueKey(const Material* material, std::uint32_t stateBits);

    // Draws a range of bucket items: lump items through their lump object's Draw (the record {lump, mesh
    // part, material, 0, 0}), others by their material's technique for the pass, each pass applied. Items
    // without a material, a mesh part or a target view draw nothing.
    void DrawItems(const Graphics::DrawTarget& target, const Graphics::BucketItem* first,
                   const Graphics::BucketItem* end, const Graphics::DrawPass& pass);
    // The same through a task context: its command processor and view.
    void DrawItems(RenderContext& context, const Graphics::BucketItem* first, const Graphics::BucketItem* end,
                   const Graphics::DrawPass& pass);
    // The same for shadow casting, through the "shadows" effect and the lump objects' DrawDepth; nothing
    // without that effect.
    void DrawItemsShadow(const Graphics::DrawTarget& target, const Graphics::BucketItem* first,
                         const Graphics::BucketItem* end);
    void DrawItemsShadow(RenderContext& context, const Graphics::BucketItem* first, const Graphics::BucketItem* end);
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
    // The auxiliary image a post-process effect leaves for the frame (the ambient-occlusion result): one
    // reference while set; setting another (or null) releases the old one.
    void SetAuxiliaryImage(qvImage* image);
    qvImage* GetAuxiliaryImage() const { return m_auxiliary; }
    qvImage* GetBlackImage() const { return m_black; }
    qvImage* GetDefaultImage() const { return m_defaultImage; }
    Graphics::DepthStencil* GetDummyShadow() const { return m_dummyShadow; }
    qvImage* GetHdrTarget() const { return m_hdrTarget; }
    // The copy of the HDR target that the refractive pass and see-through materials sample ("Scaled_RT"),
    // made with the HDR targets; one image object for the renderer's life, its texels resized with them.
    qvImage* GetRefractionCopy() const { return m_refractionCopy; }
    // The HDR target copied into it (before the refractive pass); nothing without either.
    void CopyHdrForRefraction(Graphics::CommandProcessor& processor);
    Graphics::View* GetHalfResolutionView() const { return m_halfView.get(); }
    Graphics::View* GetLinearDepthView() const { return m_linearDepthView.get(); }
    Graphics::RasterizerSet* GetRasterizerSet(int index) const {
        return index >= 0 && index < 3 ? m_rasterizerSets[static_cast<std::size_t>(index)].get() : nullptr;
    }
    qvD3D11SamplerState* GetComparisonSampler() const { return m_sampler; }
    const Graphics::ConstantBuffer& GetDefaultConstants() const { return m_defaultConstants; }
    const Graphics::ConstantBuffer& GetDefaultLightConstants() const { return m_defaultLightConstants; }
    Graphics::Effect* GetShadowsEffect() const { return m_shadows.get(); }
    // The split-sum lookup image "preintegrated_env_brdf" (the renderer's reference), null before the
    // screen resources are made.
    qvImage* GetEnvironmentBrdf() const { return m_envBrdf; }
    // The viewports the frame renders, their views and the off-screen target pool.
    Compositor& GetCompositor() { return m_compositor; }
    // The 2D back end: built-in 2D programs, the fixed 2D state and list drawing.
    Graphics::TwoDBackEnd& Get2D() { return m_2d; }
    // The state world-space debug lines draw with (qv_Renderer_SetupLinePipeline makes it).
    Graphics::LinePipeline& GetLinePipeline() { return m_linePipeline; }
    // The fixed states of the material-less draws (qv_Renderer_DrawFixed makes them).
    Graphics::FixedDrawStates& GetFixedDrawStates() { return m_fixedDraw; }
    // Every 2D list queued this frame, in the order of first use, drawn onto its targets (screen lists onto
    // the default target, a viewport's clipped to its rectangle); the queue is emptied. A target given
    // stands in for the default target.
    void Draw2DLists(qvImage* target = nullptr);
    // A viewport's scene drawn at once through the view (a 3D scene inside a 2D list: the menus' model
    // views), with the 3D-in-2D flag set while it draws. False, nothing drawn, when the viewport has no
    // camera lump or no task context is free.
    bool Render3DIn2D(Viewport& viewport, Graphics::View& view);
    bool IsRendering3DIn2D() const { return m_rendering3DIn2D; }

    // ---- Screen-space resources (qv_RendererScreen.cpp) ----
    // Makes each of the four screen states that does not exist yet: opaque and alpha blend, depth off,
    // the scissored rasterizer without culling.
    void EnsureScreenStates();
    void ReleaseScreenStates();
    // Makes the 1024-byte pixel-constant, 608-byte screen-view and 16-byte convolution buffers, replacing
    // those that exist.
    void CreateScreenConstantBuffers();
    void ReleaseScreenConstantBuffers();
    // The states, the buffers and the environment-BRDF image, and deferred shading turned on (from
    // InitDeviceResources).
    void CreateScreenResources();
    // The screen blend state (alpha or opaque, tag 0), depth off with stencil reference 0 (sent only
    // when it changes) and the screen rasterizer.
    void BindScreenStates(Graphics::CommandProcessor& processor, bool alphaBlend) const;
    // Viewport and scissor over the whole display, and the screen block for its size uploaded and bound
    // as vertex constant buffer 1.
    void SetupScreenSpace2D(Graphics::CommandProcessor& processor) const;
    // Level 0 of the source over level 0 of the destination (the source's size).
    void CopyImage(Graphics::CommandProcessor& processor, qvImage* destination, qvImage* source) const;
    // One region copy: the source rectangle (x0, y0, x1, y1; the whole source when null) halved once per
    // level beyond the first, placed at the destination rectangle's corner (or 0, 0) of the level. False,
    // nothing copied, when the formats differ or an image has no texture.
    bool CopyImageRegion(Graphics::CommandProcessor& processor, qvImage* destination, qvImage* source,
                         std::uint32_t level, std::uint32_t levels, const std::int32_t* destinationRect,
                         const std::int32_t* sourceRect) const;
    // Equal size and level count: one whole-resource copy. Otherwise the rectangle's size must be the
    // destination's, and each level up to the smaller count is copied with the box halved per level.
    // False, nothing copied, when the formats differ or the rectangle does not fit.
    bool CopyImageWithMips(Graphics::CommandProcessor& processor, qvImage* destination, qvImage* source,
                           const std::int32_t* rect) const;
    // Sample 0 of the multisampled source's level 0 into the destination's level 0, in the source's format;
    // false, nothing written, without textures or when the device refuses (sizes, sample counts, formats).
    bool ResolveImage(Graphics::CommandProcessor& processor, qvImage* destination, qvImage* source) const;
    // The image's mip chain made from its top level by the device (through its shader view); false without
    // a texture or a view.
    bool GenerateMips(Graphics::CommandProcessor& processor, qvImage* image) const;
    // Writes levels of a texture file's data into the image: a 16-byte texture header (level size, level
    // count, colour-space flag, format code) then the levels, each of the format's pitch for the level size
    // (at least 1 x 1) times its rows. Levels up to the smaller of the header's and the image's counts are
    // written, over the rectangle (x0, y0, x1, y1; the whole level when null) shifted by the level: a
    // dynamic texture is mapped per level and filled row by row, any other gets one update per level.
    // False, nothing written, for an image whose texture takes no CPU writes (immutable), a header that
    // does not parse, or data shorter than the levels it announces (the data come from page and texture
    // files, outside input).
    bool UploadImageData(Graphics::CommandProcessor& processor, qvImage* image, const void* data, std::size_t size,
                         const std::int32_t* rect) const;
    // The screen block for a size uploaded and bound as vertex constant buffer 1.
    void UploadScreenBlock(Graphics::CommandProcessor& processor, std::uint32_t width, std::uint32_t height) const;
    // A quad over the view (or the description's destination) with the image at pixel slot 0, the
    // description's program, sampler, resources and constants; false, nothing drawn, for constants past
    // 1039 bytes, no processor or no vertices.
    bool DrawScreenQuad(Graphics::View& view, Graphics::GpuResource* image, std::uint32_t imageWidth,
                        std::uint32_t imageHeight, const Graphics::ScreenQuadDesc& desc);
    // DrawScreenQuad with the image's own size.
    bool DrawImage(Graphics::View& view, qvImage* image, const Graphics::ScreenQuadDesc& desc);
    // A decoded movie frame turned into the picture of its output image: one quad over the whole output
    // with the Y plane as its image, the cR, cB and A planes (those present) as pixel resources 1 to 3,
    // the movie's program (26 three planes, 27 with alpha, or its own) and the constant vector as its pixel
    // constants. False, nothing drawn, without an output render target, a Y plane or a processor.
    bool ConvertMovieFrame(qvImage* output, Graphics::GpuResource* const planes[Graphics::kMovieConversionPlanes],
                           std::int32_t program, const float constant[4]);
    // count / 3 triangles into the target (positions in target units, coordinates two floats a vertex,
    // may be null) with the blend mode and built-in program, sampling the source; false without a source.
    bool DrawTriangles2D(qvImage* target, const Graphics::ScreenTriangleVertex* positions, std::size_t count,
                         const float* coordinates, int blend, std::int32_t program, qvImage* source);
    // The HDR target drawn into the half-size target (program 1); false without either.
    bool CopyHdrToHalfResolution();
    // Fetches "convolve_envmap" (with the slot of "ConvolutionParam") and "particle_composition" (its image
    // 0 the half-resolution target, "Point_Sampler" the point-clamp sampler) from the effect library.
    void LoadUtilityEffects();
    // Filters levels 1 to 6 of every face of the cube through the scratch target: per level and face the
    // "filter" technique drawn with (level, face) in "ConvolutionParam", then the level copied into the
    // cube. Nothing without the effect or either image.
    void FilterCubeMap(qvImage* cube, qvImage* scratch);
    // The "upscale_particles" passes, one screen-covering triangle each; nothing without the effect.
    void UpscaleParticles(Graphics::CommandProcessor& processor);
    Graphics::Effect* GetConvolutionEffect() const { return m_convolve.get(); }
    Graphics::Effect* GetParticleCompositionEffect() const { return m_particleComposition.get(); }
    qvD3D11BlendState* GetScreenBlendState(bool alpha) const { return alpha ? m_screenAlpha : m_screenOpaque; }
    qvD3D11DepthStencilState* GetScreenDepthState() const { return m_screenDepth; }
    qvD3D11RasterizerState* GetScreenRasterizer() const { return m_screenRasterizer; }
    // Wireframe fill, no culling, depth clip and scissor on: made on first use (once the device exists) and
    // kept with the screen states; null without a device.
    qvD3D11RasterizerState* GetWireframeRasterizer();
    const Graphics::ConstantBuffer& GetScreenPixelConstants() const { return m_screenPixelConstants; }
    const Graphics::ConstantBuffer& GetScreenViewConstants() const { return m_screenViewConstants; }
    const Graphics::ConstantBuffer& GetConvolutionConstants() const { return m_convolutionConstants; }

private:
    // The movies' conversion pass: the first renderer made registers it and removes it when it goes.
    class MoviePass final : public Graphics::IMovieConversionPass {
    public:
        explicit MoviePass(Renderer& renderer) : m_renderer(renderer) {}
        void Convert(Graphics::GpuResource* output, Graphics::GpuResource* const planes[Graphics::kMovieConversionPlanes],
                     std::int32_t shader, const float constant[4]) override;

    private:
        Renderer& m_renderer;
    };

    void BuildBlendTable(Graphics::RenderDevice& device);
    void ReleaseBlendTable();
    Graphics::BucketRange Visit(RenderContext& context, int bucket, Graphics::VisitMode mode, const char* name,
                                std::uint8_t flag);
    void BindSceneTargetsNoClear(Graphics::CommandProcessor& processor);
    // The context's processor and view, with the commands of the bucket the range lies in.
    Graphics::DrawTarget TargetOf(RenderContext& context, const Graphics::BucketItem* first) const;
    qvImage* CreateColouredMips(std::uint32_t width, std::uint32_t height, const std::uint32_t* colours,
                                std::size_t count);

    void CreateDefaultLightProbes();
    void ReleaseLightProbes();
    Graphics::ForwardLightKey KeyOf(const qvForwardLightSet& lights, const Lump* lump) const;
    // A lit item of a forward-lit pass: its lump's lights as its material's light block (written once a
    // frame for the set and the lump), with the view's cube map. The set bound is left in *bound (given
    // an empty one otherwise); false when nothing was bound.
    bool BindLightGroup(const Graphics::BucketItem& item, qvForwardLightSet* bound);
    void DeleteRetiredShadowSets();
    void ApplyCaptureSetup(DrawnWorld& drawn);
    MoviePass m_moviePass{*this};
};

}  // namespace QV

// Installs the maker with which the graphics system makes its renderer (engine start-up).
void qv_Renderer_InstallMaker();
// The graphics system's renderer, or null.
QV::Renderer* qv_GetRenderer();
// The sampler-cache variant of a screen quad's two selectors.
int qv_ScreenQuad_SamplerVariant(const QV::Graphics::ScreenQuadDesc& desc);
