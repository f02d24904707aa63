// qv_GraphicsDeviceState: the graphics device library's process-wide state, in one record.
//
// The library keeps state between calls: the graphics lock, the display facts that 2D drawing reads, the
// transient vertex blocks' pools and count, the renderer's services to materials, the shadow-map pool
// maker and the movie conversion pass that engine start-up and the renderer install, the cached sampler
// states, and the texture size limits. It lives in this one record rather than in file-scope variables,
// so that it has one owner and one way back to its starting values. The graphics libraries above this
// one (data, render, effects) keep their own records: they sit above content and physics, this one below.
//
//   reset by start-up   qv_GraphicsDevice_ResetState: the display facts, the transient vertices and the
//                       texture limits. Shut-down resets them one by one, each at its own step
//                       (qv_DisplayState_Reset, qv_DynamicVertices_Reset, qv_TextureLimits_Reset).
//   own lives           the graphics lock (held across start-up and shut-down themselves: never reset),
//                       the hooks the renderer and start-up install, and the sampler states (released with
//                       the graphics system, qv_SamplerStateCache_Reset).
//
// The record is made on first use, in static storage, and never destroyed (qv_ProcessState_Static): the
// lock works from the first static constructor that takes it to the last destructor. Only the library's
// sources use it; the functions of each concept's header are the interface.
//
// Threads: the lock's owner and depth are written only by the thread holding its mutex and read by
// anyone; everything else is atomic or says which lock guards it.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_EffectLookup.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_MovieConversion.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/system/locks/qv_Mutex.h"

class qvD3D11SamplerState;

// The graphics lock: the mutex, its owner and its depth.
struct qvGraphicsLockState {
    qvRecursiveMutex mutex;
    std::atomic<std::thread::id> owner{};
    std::atomic<int> depth{0};
};

// The display facts that 2D drawing reads.
struct qvDisplayState {
    std::atomic<bool> open{false};
    std::atomic<bool> suppress2D{false};
    std::atomic<std::uint32_t> backBufferWidth{0};
    std::atomic<std::uint32_t> backBufferHeight{0};
    std::atomic<std::uint32_t> modeWidth{0};
    std::atomic<std::uint32_t> modeHeight{0};
    // The rest of the screen metrics the display open publishes.
    std::atomic<std::uint32_t> windowWidth{0};
    std::atomic<std::uint32_t> windowHeight{0};
    std::atomic<std::uint32_t> refreshNumerator{0};
    std::atomic<std::uint32_t> refreshDenominator{0};
    std::atomic<bool> windowed{true};
    std::atomic<std::uint32_t> flags{0};
    std::atomic<std::uint32_t> multisample{0};
    std::atomic<float> aspectRatio{1.0f};
    std::atomic<float> aspectScale{1.0f};
};

// The renderer's pools for transient vertex blocks, and the bytes of blocks that found no pool.
struct qvDynamicVerticesState {
    std::atomic<IDynamicVertexPools*> pools{nullptr};
    std::atomic<std::uint64_t> transientBytes{0};
};

// The renderer's services to materials: one record of atomics, installed while materials may read it.
struct qvMaterialRenderHookSlots {
    std::atomic<qvTexCoordEvaluator> evaluateTexCoord{nullptr};
    std::atomic<qvPageTableProvider> pageTable{nullptr};
    std::atomic<qvVirtualTexturingProvider> virtualTexturing{nullptr};
    std::atomic<qvAtlasSourceProvider> atlasSource{nullptr};
    // While set, materials compute and upload no texture-coordinate transforms.
    std::atomic<bool> suppressTexCoordTransforms{false};
};

// The sampler states built on first request from the graphics system's device.
struct qvSamplerStateCache {
    qvMutex lock;
    qvD3D11SamplerState* states[kQvCachedSamplerStateCount] QV_GUARDED_BY(lock) = {};
};

// The largest texture side the device takes and the application's cap (0: none yet).
struct qvTextureLimitsState {
    std::atomic<std::uint32_t> maxDimension{0};
    std::atomic<std::uint32_t> sizeCap{0};
};

struct qvGraphicsDeviceState {
    qvGraphicsLockState lock;
    qvDisplayState display;
    qvDynamicVerticesState dynamicVertices;
    qvMaterialRenderHookSlots materialHooks;
    // Written by engine start-up before the graphics system is made, read when it is constructed.
    std::atomic<QV::Graphics::ShadowMapPoolMaker> shadowMapPoolMaker{nullptr};
    std::atomic<QV::Graphics::RendererMaker> rendererMaker{nullptr};
    std::atomic<QV::Graphics::PostProcessMaker> postProcessMaker{nullptr};
    // Installed with the renderer maker: the occlusion settings made with the graphics system (after
    // the renderer) and deleted with it (after the renderer).
    std::atomic<void (*)()> occlusionSettingsCreate{nullptr};
    std::atomic<void (*)()> occlusionSettingsDelete{nullptr};
    std::atomic<QV::Graphics::IMovieConversionPass*> moviePass{nullptr};
    // Installed by the image library: the postponed graphics work (uploads, releases, values) that the
    // frame's present task runs right after the present, a little each frame.
    std::atomic<void (*)()> postponedWork{nullptr};
    // Installed by the image library: the "Default render target" follows the back buffer through it.
    std::atomic<QV::Graphics::DisplayBackBufferHook> backBufferHook{nullptr};
    // Installed by engine start-up: the touch input and the fonts told of a new screen by display open.
    std::atomic<void (*)()> displayOpenResetTouchPoints{nullptr};
    std::atomic<void (*)()> displayOpenScreenChanged{nullptr};
    std::atomic<void (*)()> displayOpenStartInput{nullptr};
    // Set by the first successful display open of the engine, cleared when the graphics system goes.
    std::atomic<bool> graphicsInitialised{false};
    qvSamplerStateCache samplerStates;
    qvTextureLimitsState textureLimits;
};

qvGraphicsDeviceState& qv_GraphicsDevice_State();

// The parts "reset by start-up" above back to their starting values: engine start-up calls it before the
// display opens; tests call it to start afresh.
void qv_GraphicsDevice_ResetState();
