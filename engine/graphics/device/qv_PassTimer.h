// The frame's GPU cost by pass: each pass of the frame bracketed by two timestamp queries, read back
// kFramesInFlight - 1 frames later (the GPU has finished them by then, so reading never stalls the frame).
// Off by default: a disabled timer makes no queries and each bracket is one relaxed load. Brackets are put
// and the frame is closed on the thread that runs the frame's draws (the GL back end's timestamp queries
// belong to the context that made them).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class qvD3D11Device;
class qvD3D11DeviceContext;
class qvD3D11Query;

namespace QV::Graphics {

// In the order the frame runs them.
enum class RenderPass : std::uint8_t {
    Shadows,      // the shadow maps
    GBuffer,      // the opaques into the G-buffer
    LinearDepth,  // the linear depth from the depth buffer
    Lighting,     // the lights resolved into the HDR target
    Sky,          // the unlit opaques (the sky)
    Translucent,  // translucent surfaces, refraction, particles and poly-lines
    Post,         // the post-processing chain
    TwoD,         // the 2D lists (HUD, menus, text)
    Present,      // the present into the window
};
inline constexpr int kRenderPassCount = 9;
// "shadow_map", "gbuffer", ...: names for reports and benchmark counters.
extern const char* const kRenderPassNames[kRenderPassCount];

// While the timer is on and its context records its calls (qvD3D11DeviceContext::SetRecording), each
// bracket marks the recording too: the pass number with one of these bits.
inline constexpr std::uint32_t kPassMarkerBegin = 0x100;
inline constexpr std::uint32_t kPassMarkerEnd = 0x200;

class PassTimer {
public:
    static constexpr std::uint32_t kFramesInFlight = 3;

    // One bracket of a frame read back: the pass and its two timestamps, in nanoseconds.
    struct Sample {
        RenderPass pass;
        std::uint64_t begin;
        std::uint64_t end;
    };

    PassTimer() = default;
    ~PassTimer();
    PassTimer(const PassTimer&) = delete;
    PassTimer& operator=(const PassTimer&) = delete;

    // On: the timer makes its queries on the device and puts them on the context (both outlive the
    // timer's use, or it is turned off first). Off (device null): the queries go and nothing more is
    // recorded; the totals stay until Reset. finishEachPass: the GPU finishes what came before each
    // bracket's stamp, and the stamp is the CPU's clock then (the GPU being idle, it is where the GPU
    // is). A tiling rasteriser (llvmpipe) runs a target's passes tile by tile and writes its own
    // timestamps as it gets to them, so without it the stamps of passes on one target mark where the last
    // tile was, not where the pass ended; with it the split is exact and the frame runs slower by the
    // lost overlap.
    void Enable(qvD3D11Device* device, qvD3D11DeviceContext* context, bool finishEachPass = false);
    void Disable();
    bool IsEnabled() const { return m_enabled.load(std::memory_order_relaxed); }

    // Brackets one pass; a pass may be bracketed several times in a frame (each view, each shadow map),
    // its times add up. An End without its Begin is ignored.
    void Begin(RenderPass pass);
    void End(RenderPass pass);
    // Closes the frame: the oldest frame in flight is read back into the totals and starts again.
    void EndFrame();

    // Frames read back, and each pass's time summed over them, in milliseconds.
    std::uint64_t GetFramesRead() const;
    std::array<double, kRenderPassCount> GetTotalMilliseconds() const;
    // The brackets of the last frame read back, in the order they were put.
    std::vector<Sample> GetLastFrame() const;
    // Frames whose queries had no result when read (dropped from the totals).
    std::uint64_t GetFramesDropped() const;
    void Reset();

private:
    struct Bracket {
        RenderPass pass;
        qvD3D11Query* begin;
        qvD3D11Query* end;
        bool closed;
        // With each pass finished, the CPU's clock at each stamp (the GPU idle then), in nanoseconds.
        std::uint64_t clockBegin = 0;
        std::uint64_t clockEnd = 0;
        bool onClock = false;
    };
    struct FrameSlot {
        std::vector<Bracket> brackets;
        std::uint32_t used = 0;
    };
    void ReleaseQueries();
    qvD3D11Query* MakeQuery() const;
    void ReadSlot(FrameSlot& slot);

    std::atomic<bool> m_enabled{false};
    mutable std::mutex m_lock;
    qvD3D11Device* m_device = nullptr;
    qvD3D11DeviceContext* m_context = nullptr;
    bool m_finish = false;
    // Stamps the query after the GPU's work; with m_finish, finishes that work and takes the CPU's clock.
    void Stamp(qvD3D11Query* query, std::uint64_t* clock);
    std::array<FrameSlot, kFramesInFlight> m_slots;
    std::uint32_t m_current = 0;
    std::uint64_t m_framesRead = 0;
    std::uint64_t m_framesDropped = 0;
    std::array<std::uint64_t, kRenderPassCount> m_totals{};
    std::vector<Sample> m_last;
};

// The frame's timer, which the renderer's passes and the present bracket.
PassTimer& qv_Graphics_GetPassTimer();

// Brackets a pass for the scope's length.
class PassScope {
public:
    explicit PassScope(RenderPass pass) : m_pass(pass), m_on(qv_Graphics_GetPassTimer().IsEnabled()) {
        if (m_on) qv_Graphics_GetPassTimer().Begin(pass);
    }
    ~PassScope() {
        if (m_on) qv_Graphics_GetPassTimer().End(m_pass);
    }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

private:
    RenderPass m_pass;
    bool m_on;
};

}  // namespace QV::Graphics
