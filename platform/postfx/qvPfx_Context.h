// PPFX::IPfxContext: the post-process kit as the engine's kit system drives it. The kit takes its device
// objects as opaque handles; this kit does no image work of its own: it keeps what it was given, answers
// its queries from what was set last (exposure, focus distance, velocity scale), and records every call
// with its arguments, one text line a call, in order ("Name(a, b, c)"; handles as "#<n>" by first use,
// never by address), so that callers can check what they pushed and in which order.
//
// Initialize returns 0, or the code a test asked for (SetInitializeResult); a failed initialisation leaves
// the context uninitialised. ApplyEffects on an uninitialised context records the call and does nothing.
//
// The record keeps the latest 4096 lines (older ones are dropped in halves), so a long run stays small.
//
// Threads: one context is used by one thread at a time (the engine's renderer); no lock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace PPFX {

// The device side of an initialisation: the immediate device context, the GPU count and the first
// render-target view of the scene target.
struct DeviceParameters {
    const void* deviceContext = nullptr;
    std::uint32_t gpuCount = 1;
    const void* sceneTargetView = nullptr;
};

// The kit's own initialisation record: eight words, zero by default.
struct InitializeParameters {
    std::int32_t fields[8] = {};
};

class IPfxBaseContext {
public:
    virtual ~IPfxBaseContext() = default;
    virtual int Initialize(const DeviceParameters& device, std::int32_t firstQuality, std::int32_t secondQuality,
                           std::uint32_t flags, const InitializeParameters& parameters) = 0;
    virtual void UninitializeDeviceResources() = 0;
    virtual void Uninitialize() = 0;
};

class IPfxContext : public IPfxBaseContext {
public:
    // A new context for a Direct3D 11 device (the caller's; Uninitialize ends it, delete frees it).
    static IPfxContext* Instantiate();

    int Initialize(const DeviceParameters& device, std::int32_t firstQuality, std::int32_t secondQuality,
                   std::uint32_t flags, const InitializeParameters& parameters) override;
    void UninitializeDeviceResources() override;
    void Uninitialize() override;
    bool IsInitialized() const { return m_initialized; }
    bool HasDeviceResources() const { return m_deviceResources; }

    // Any setting: recorded with its numbers. The settings the kit answers for are kept: "SetToneMapping"
    // (its first value the exposure), "SetFocus" and "SetLens" (their first value the focus distance).
    void Set(const char* name, std::initializer_list<double> values);
    // A setting that names device objects (the destination, the sources): handles first, then numbers.
    void SetWithHandles(const char* name, std::initializer_list<const void*> handles, std::initializer_list<double> values);
    // The queries (view -1: the active one), recorded too.
    float GetCurrentExposure(std::int32_t view);
    float GetCurrentFocusDistance(std::int32_t view);
    float GetVelocityScale();
    // Renders every enabled effect from the source into the destination.
    void ApplyEffects(std::int32_t flags);

    const std::vector<std::string>& GetLog() const { return m_log; }
    void ClearLog() { m_log.clear(); }
    // Test hooks: the answer of the next Initialize calls, and the exposure the kit reports.
    void SetInitializeResult(int result) { m_initializeResult = result; }
    void SetCurrentExposure(float exposure) { m_exposure = exposure; }

private:
    std::string Handle(const void* handle);
    void Record(std::string line);

    std::vector<std::string> m_log;
    std::map<const void*, int> m_handles;
    bool m_initialized = false;
    bool m_deviceResources = false;
    int m_initializeResult = 0;
    float m_exposure = 1.0f;
    float m_focusDistance = 10.0f;
    float m_velocityScale = 1.0f;
};

}  // namespace PPFX
