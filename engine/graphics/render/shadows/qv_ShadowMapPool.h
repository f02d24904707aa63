// QV::Graphics::ShadowMapPool: the shadow maps that local lights borrow for one frame. The graphics
// system holds one pool from its construction to its destruction (qv_GetShadowMapPool); the game's
// graphics settings and view scripts decide how many maps of which sizes exist.
//
// Maps are kept by width, largest first; each entry is a shadow-map set (owned), an in-use byte and a
// distance limit: the entry serves only requests whose distance, taken as an absolute value, is smaller.
// Every frame starts with BeginFrame, which frees every entry; the shadow-view update then asks once per
// shadow-casting light, nearest first. A request takes the first free entry of its width whose limit
// allows it, or, when allow-smaller is set, of the next smaller widths in turn. Counters record how the
// requests of the frame were served.
//
// Cost: maps (and their device targets) are made only by Create, Add and Rebuild; lending and freeing
// only change in-use bytes. A request is one tree look-up and a scan of one width's entries (more widths
// only with allow-smaller).
//
// Ownership: the pool deletes its maps in Remove, Clear, Rebuild and its destructor. A pool can be moved
// and swapped but not copied (a copy would share maps that either copy could delete).
//
// Threads: callers reach the pool through the graphics system while holding a use of it; the pool has no
// lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/shadows/qv_ShadowMapSet.h"

namespace QV::Graphics {

class ShadowMapPool final : public ShadowMapPoolBase {
public:
    // What Create makes: count maps of width x height with the 16-bit-depth flag, each serving
    // distances below maxDistance.
    struct Request {
        std::uint32_t width = 256;
        std::int32_t height = 256;
        std::uint32_t count = 1;
        std::uint8_t depth16 = 0;
        float maxDistance = 50.0f;
    };
    static const Request DefaultRequest;

    struct Entry {
        ShadowMapSet* map = nullptr;  // owned; null when its allocation failed
        std::uint8_t inUse = 0;       // 1 while lent out this frame
        float maxDistance = 50.0f;
    };
    struct SizeNode {
        std::int32_t height = 0;  // stored with the width; no part in look-ups
        std::vector<Entry> entries;
    };
    using SizeMap = std::map<std::uint32_t, SizeNode, std::greater<std::uint32_t>>;

    // Per width: entries, uses by exact requests, uses by smaller-size fallback, and one counter kept 0.
    struct SizeStats {
        std::uint32_t entries = 0;
        std::uint32_t exactUses = 0;
        std::uint32_t fallbackUses = 0;
        std::uint32_t unused = 0;
    };
    // Per requested width: requests, served with the width asked for, served by a smaller one, not
    // served; and the requests of each requester.
    struct RequestStats {
        std::uint32_t requests = 0;
        std::uint32_t exactHits = 0;
        std::uint32_t smallerHits = 0;
        std::uint32_t misses = 0;
        std::map<const void*, std::uint32_t> byRequester;
    };
    // The lights of the frame's pooled assignment, as the world reports them: pooled lights listed, lights
    // casting shadows, pooled lights, a word kept 0, pooled lights.
    struct LightCounts {
        std::uint32_t values[5] = {};
    };
    struct Stats {
        std::map<std::uint32_t, SizeStats> sizeStats;
        std::map<std::uint32_t, RequestStats> requestStats;
        LightCounts lights;
    };

    ShadowMapPool();
    ~ShadowMapPool() override;
    ShadowMapPool(const ShadowMapPool&) = delete;
    ShadowMapPool& operator=(const ShadowMapPool&) = delete;
    ShadowMapPool(ShadowMapPool&& other);
    ShadowMapPool& operator=(ShadowMapPool&& other);

    // Exchanges maps, statistics and both flags (each pool keeps its updater).
    void Swap(ShadowMapPool& other) noexcept;

    // Adds request.count new maps of the request's width and height.
    void Create(const Request& request);
    // Deletes every map stored under width and forgets the width.
    void Remove(std::uint32_t width, std::int32_t height);
    // Remove, then Create of count maps with the default flag and distance.
    void Add(std::uint32_t width, std::int32_t height, std::uint32_t count);
    void Clear() override;
    // Makes the same widths, heights and counts again: every limit back to 50 and the flag to 0.
    void Rebuild();

    void SetAllowSmaller(bool allow) { m_allowSmaller = allow; }
    bool GetAllowSmaller() const { return m_allowSmaller; }
    // Stores the switch and rebuilds when it changes; new maps get translucent colour targets when on.
    void SetTranslucentShadows(bool on);
    bool GetTranslucentShadows() const { return m_translucentShadows; }

    // Frees every entry and restarts the statistics.
    void BeginFrame();
    // Lends a map for this frame: true when an entry was taken; out receives its map (null when none was
    // taken or the last entry taken has no map). The height is not used.
    bool Acquire(std::uint32_t width, std::int32_t height, ShadowMapSet** out, const void* requester, float distance);

    // The world's counts of the frame's lights (kept with the statistics until the next frame).
    void SetLightCounts(std::uint32_t listed, std::uint32_t casting, std::uint32_t pooled);

    std::uint32_t CountForSize(std::uint32_t width, std::int32_t height) const;
    std::uint32_t TotalCount() const;
    // "W" then ":width:height:count" per width, largest first, cut to fit capacity (with its zero byte).
    void Describe(char* text, std::size_t capacity) const;

    const Stats& GetStats() const { return m_stats; }
    const SizeMap& GetSizes() const { return m_bySize; }

private:
    SizeMap m_bySize;
    Stats m_stats;
    bool m_allowSmaller = false;
    bool m_translucentShadows = false;
    ShadowViewUpdaterRef m_updater;
};

}  // namespace QV::Graphics

// The graphics system's pool, or null when there is no graphics system (or it was made without one).
// The caller holds a use of the graphics system while it uses the pool.
QV::Graphics::ShadowMapPool* qv_GetShadowMapPool();
// Installs the maker of the graphics system's pool: engine start-up, before the system is made.
void qv_ShadowMapPool_InstallMaker();
