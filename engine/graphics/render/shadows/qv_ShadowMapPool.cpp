// The shadow-map pool.
#include "engine/graphics/render/shadows/qv_ShadowMapPool.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "engine/graphics/data/light/qv_Light.h"

namespace QV::Graphics {

namespace {

// The same limit as the defaults of Request and Entry; Add and Rebuild pass it explicitly.
constexpr float kQvDefaultMaxDistance = 50.0f;

// Appends the formatted piece to the text already in the buffer, cut to what is left of it.
void AppendBounded(char* text, std::size_t capacity, const char* piece) {
    // With one byte or less left only the terminator fits, so nothing is added. With capacity 8
    // and 5 characters used, snprintf gets 3 bytes and writes at most 2 characters and the zero.
    const std::size_t used = std::strlen(text);
    if (used + 1 >= capacity) return;
    std::snprintf(text + used, capacity - used, "%s", piece);
}

// Entries whose allocation failed hold null, which delete accepts. The node itself stays in the
// map, and callers erase it.
void DeleteMaps(ShadowMapPool::SizeNode& node) {
    for (ShadowMapPool::Entry& entry : node.entries) delete entry.map;
    node.entries.clear();
}

}  // namespace

const ShadowMapPool::Request ShadowMapPool::DefaultRequest{};

ShadowMapPool::ShadowMapPool() : m_updater(std::make_shared<SimpleShadowViewUpdater>()) {}

ShadowMapPool::~ShadowMapPool() {
    // This drops only the pool's own reference. The maps were given theirs at creation, so the
    // updater outlives them while Clear deletes them.
    m_updater.reset();
    Clear();
}

// Starts as a complete empty pool and then swaps, so the source ends up empty but usable, with its
// own updater.
ShadowMapPool::ShadowMapPool(ShadowMapPool&& other) : ShadowMapPool() { Swap(other); }

ShadowMapPool& ShadowMapPool::operator=(ShadowMapPool&& other) {
    // The maps this pool held go with the temporary.
    ShadowMapPool temporary;
    // Going through a temporary also makes self-move harmless: the maps move out to the temporary
    // and the second swap brings them back.
    temporary.Swap(other);
    Swap(temporary);
    return *this;
}

// Maps that change pools go on using the updater they were created with.
void ShadowMapPool::Swap(ShadowMapPool& other) noexcept {
    m_bySize.swap(other.m_bySize);
    std::swap(m_stats, other.m_stats);
    std::swap(m_allowSmaller, other.m_allowSmaller);
    std::swap(m_translucentShadows, other.m_translucentShadows);
}

void ShadowMapPool::Create(const Request& request) {
    LightShadowParams description;
    description.depth16 = request.depth16;
    description.width = static_cast<std::int32_t>(request.width);
    description.height = request.height;
    // For a width already present, try_emplace leaves the node alone: its stored height stays and
    // the new entries are appended to the old ones.
    SizeNode& node = m_bySize.try_emplace(request.width, SizeNode{request.height, {}}).first->second;
    node.entries.reserve(node.entries.size() + request.count);
    for (std::uint32_t i = 0; i < request.count; ++i) {
        Entry entry;
        // A failed allocation still yields an entry with a null map, so counts match what was
        // requested and Acquire must cope with null. The translucent switch is read here, at
        // creation, which is why changing it needs a rebuild.
        entry.map = new (std::nothrow) ShadowMapSet(description, m_updater, m_translucentShadows);
        entry.maxDistance = request.maxDistance;
        node.entries.push_back(entry);
    }
}

void ShadowMapPool::Remove(std::uint32_t width, std::int32_t /*height*/) {
    const auto found = m_bySize.find(width);
    if (found == m_bySize.end()) return;
    DeleteMaps(found->second);
    m_bySize.erase(found);
}

void ShadowMapPool::Add(std::uint32_t width, std::int32_t height, std::uint32_t count) {
    // Removing first makes this a replacement: with 4 maps of width 512, adding 2 leaves 2, not 6.
    // Pointers to the old maps become invalid.
    Remove(width, height);
    Create({width, height, count, 0, kQvDefaultMaxDistance});
}

void ShadowMapPool::Clear() {
    for (auto& [width, node] : m_bySize) DeleteMaps(node);
    m_bySize.clear();
}

void ShadowMapPool::Rebuild() {
    struct Noted {
        std::uint32_t width;
        std::int32_t height;
        std::uint32_t count;
    };
    // Widths, heights and counts are copied out first because Clear empties the container they
    // come from.
    std::vector<Noted> noted;
    noted.reserve(m_bySize.size());
    for (const auto& [width, node] : m_bySize)
        noted.push_back({width, node.height, static_cast<std::uint32_t>(node.entries.size())});
    Clear();
    for (const Noted& size : noted) {
        Remove(size.width, size.height);
        Create({size.width, size.height, size.count, 0, kQvDefaultMaxDistance});
    }
}

void ShadowMapPool::SetTranslucentShadows(bool on) {
    // An unchanged switch returns early, which spares the cost of remaking every map and keeps
    // custom distance limits.
    if (on == m_translucentShadows) return;
    m_translucentShadows = on;
    Rebuild();
}

// Call this after BeginFrame, which sets these counts back to zero.
void ShadowMapPool::SetLightCounts(std::uint32_t listed, std::uint32_t casting, std::uint32_t pooled) {
    m_stats.lights.values[0] = listed;
    m_stats.lights.values[1] = casting;
    m_stats.lights.values[2] = pooled;
    m_stats.lights.values[3] = 0;
    m_stats.lights.values[4] = pooled;
}

// A map lent out before this call may go to another requester afterwards, so borrowers must not
// keep the pointer across frames.
void ShadowMapPool::BeginFrame() {
    m_stats.sizeStats.clear();
    m_stats.requestStats.clear();
    m_stats.lights = {};
    for (auto& [width, node] : m_bySize) {
        for (Entry& entry : node.entries) entry.inUse = 0;
        m_stats.sizeStats[width] = {static_cast<std::uint32_t>(node.entries.size()), 0, 0, 0};
    }
}

bool ShadowMapPool::Acquire(std::uint32_t width, std::int32_t /*height*/, ShadowMapSet** out, const void* requester,
                            float distance) {
    // With widths 1024, 512 and 256 and smaller sizes allowed, a request for 600 finds no exact
    // node and starts at 512.
    auto node = m_bySize.find(width);
    bool exact = node != m_bySize.end();
    // In this order (largest first) the first width after the asked one is the largest smaller one.
    if (!exact && m_allowSmaller) node = m_bySize.upper_bound(width);
    const float reach = std::fabs(distance);  // NaN matches no limit

    Entry* taken = nullptr;
    std::uint32_t takenWidth = 0;
    while (node != m_bySize.end()) {
        Entry* chosen = nullptr;
        for (Entry& entry : node->second.entries) {
            // The limit is exclusive: an entry with limit 50 serves 49.9 but not 50.
            if (!entry.inUse && entry.maxDistance > reach) {
                chosen = &entry;
                break;
            }
        }
        if (chosen) {
            chosen->inUse = 1;
            taken = chosen;
            takenWidth = node->first;
            // An entry without a map is still marked used and remembered, but the search goes on
            // to smaller widths when allowed. If none of them yields an entry, the caller gets
            // true together with a null map.
            if (chosen->map) break;
        }
        if (!m_allowSmaller) break;
        ++node;
        exact = false;
    }

    // Statistics are filed under the width asked for, while the size statistics use the width that
    // served. Each call adds one request and exactly one of exact hit, smaller hit or miss, so
    // those three sum to the requests.
    RequestStats& request = m_stats.requestStats[width];
    ++request.requests;
    ++request.byRequester[requester];
    if (taken) {
        SizeStats& size = m_stats.sizeStats[takenWidth];
        if (exact) {
            ++request.exactHits;
            ++size.exactUses;
        } else {
            ++request.smallerHits;
            ++size.fallbackUses;
        }
    } else {
        ++request.misses;
    }
    if (out) *out = taken ? taken->map : nullptr;
    return taken != nullptr;
}

std::uint32_t ShadowMapPool::CountForSize(std::uint32_t width, std::int32_t /*height*/) const {
    const auto found = m_bySize.find(width);
    return found == m_bySize.end() ? 0 : static_cast<std::uint32_t>(found->second.entries.size());
}

// Counts entries, including lent ones and those whose map is null.
std::uint32_t ShadowMapPool::TotalCount() const {
    std::uint32_t total = 0;
    for (const auto& [width, node] : m_bySize) total += static_cast<std::uint32_t>(node.entries.size());
    return total;
}

void ShadowMapPool::Describe(char* text, std::size_t capacity) const {
    if (!text || capacity == 0) return;
    text[0] = '\0';
    // Large enough for three colons, three 32-bit integers of up to 11 characters and the zero
    // byte: 37 in all.
    char piece[48];
    std::snprintf(piece, sizeof piece, "%d", static_cast<int>(m_bySize.size()));
    AppendBounded(text, capacity, piece);
    // Two widths, 1024 x 1024 with 2 maps and 512 x 512 with 4, give "2:1024:1024:2:512:512:4".
    for (const auto& [width, node] : m_bySize) {
        std::snprintf(piece, sizeof piece, ":%d:%d:%d", static_cast<int>(width), static_cast<int>(node.height),
                      static_cast<int>(node.entries.size()));
        AppendBounded(text, capacity, piece);
    }
}

}  // namespace QV::Graphics

QV::Graphics::ShadowMapPool* qv_GetShadowMapPool() {
    QV::GraphicSystem* system = QV::GraphicSystem::Instance();
    // The pool of a graphics system is always made by the maker below.
    return system ? static_cast<QV::Graphics::ShadowMapPool*>(system->GetShadowMapPool()) : nullptr;
}

void qv_ShadowMapPool_InstallMaker() {
    qv_GraphicSystem_SetShadowMapPoolMaker(
        []() -> std::unique_ptr<QV::Graphics::ShadowMapPoolBase> { return std::make_unique<QV::Graphics::ShadowMapPool>(); });
}
