// The occlusion mode, live update, debug selection and tome-set switching.
#include "engine/graphics/render/occlusion/qv_OcclusionState.h"

#include <algorithm>
#include <atomic>
#include <strings.h>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/occlusion/qv_CaptureFilterUmbra.h"
#include "engine/graphics/render/occlusion/qv_OcclusionSettings.h"
#include "engine/graphics/render/qv_Renderer.h"

namespace {

// The views 0x1000, 0x2000 and 0x4000 lie above these 12 bits, so qv_Occlusion_GetDebugSelection
// returns 0 while one of them is chosen.
constexpr std::uint32_t kDebugSelectionMask = 0xFFF;

// Relaxed loads and stores are enough for these three because each value stands alone: no other
// data is published through them.
std::atomic<std::uint32_t> g_mode{QV::kQvOcclusionAllMultiThreaded};
std::atomic<bool> g_liveUpdate{true};
std::atomic<std::uint32_t> g_debugFlag{0};

struct DebugView {
    const char* name;
    std::uint32_t flags;
};
constexpr DebugView kDebugViews[] = {
    {"Umbra::Query::NONE", 0x0},
    {"QV Active Lumps", 0x1000},
    {"QV Active light AABB", 0x2000},
    {"QV Active light position", 0x4000},
    {"Umbra::Query::DEBUGFLAG_VISIBLE_VOLUME", 0x100},
    {"Umbra::Query::DEBUGFLAG_VIEW_FRUSTUM", 0x200},
    {"Umbra::Query::DEBUGFLAG_OBJECT_BOUNDS", 0x80},
    {"Umbra::Query::DEBUGFLAG_VISIBILITY_LINES", 0x40},
    {"Umbra::Query::DEBUGFLAG_VIEWCELL", 0x10},
    {"Umbra::Query::DEBUGFLAG_PORTALS", 0x20},
};
constexpr std::uint32_t kDebugDrawBit = 0x400;
// Written and read by the debug command on the main thread only.
const char* g_debugViewName = kDebugViews[0].name;

// "folder\name.tome" → "name".
std::string TomeName(const std::string& path) {
    // The folder goes first, so that a dot in a folder name is not taken for the extension. The
    // last dot cuts: "a.b.tome" gives "a.b", and ".tome" gives an empty name, which the caller
    // drops.
    const std::size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

// Names that differ only in case count as equal here, so the sort puts them side by side, where
// std::unique, which removes only neighbours, can find them.
bool LessIgnoringCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

}  // namespace

std::uint32_t qv_Occlusion_GetMode() { return g_mode.load(std::memory_order_relaxed); }
void qv_Occlusion_SetMode(std::uint32_t mode) { g_mode.store(mode, std::memory_order_relaxed); }

// The mode is read once before the loop, so a store made inside it cannot match again at the next
// entry: 2 becomes 3 and stays 3, while 7 at index 3 wraps to (3 + 1) % 4 = 0, which is mode 1.
void qv_Occlusion_CycleMode() {
    const std::uint32_t order[] = {1, 2, 3, 7};
    const std::uint32_t mode = qv_Occlusion_GetMode();
    for (std::size_t i = 0; i < std::size(order); ++i)
        if (order[i] == mode) qv_Occlusion_SetMode(order[(i + 1) % std::size(order)]);
}

bool qv_Occlusion_IsLiveUpdate() { return g_liveUpdate.load(std::memory_order_relaxed); }
void qv_Occlusion_SetLiveUpdate(bool on) { g_liveUpdate.store(on, std::memory_order_relaxed); }
void qv_Occlusion_ToggleLiveUpdate() { g_liveUpdate.store(!qv_Occlusion_IsLiveUpdate(), std::memory_order_relaxed); }
std::uint32_t qv_Occlusion_GetDebugSelection() { return g_debugFlag.load(std::memory_order_relaxed) & kDebugSelectionMask; }
void qv_Occlusion_SetDebugFlag(std::uint32_t flag) { g_debugFlag.store(flag, std::memory_order_relaxed); }
std::uint32_t qv_Occlusion_GetDebugFlag() { return g_debugFlag.load(std::memory_order_relaxed); }

void qv_Occlusion_CycleDebugView() {
    constexpr std::size_t kCount = std::size(kDebugViews);
    const std::uint32_t current = qv_Occlusion_GetDebugFlag();
    std::size_t index = kCount;
    for (std::size_t i = 0; i < kCount; ++i) {
        // The equality test is what finds the first view, since 0 shares no bit with anything. For
        // the others the shared bit matters, because the stored flag may carry 0x400 too: 0x500 is
        // matched by 0x100 at index 4, and the next view stores 0x200 | 0x400 = 0x600.
        if (kDebugViews[i].flags == current || (kDebugViews[i].flags & current) != 0) {
            index = i;
            break;
        }
    }
    const DebugView& next = kDebugViews[(index + 1) % kCount];
    std::uint32_t flags = next.flags;
    if (flags & kDebugSelectionMask) flags |= kDebugDrawBit;
    qv_Occlusion_SetDebugFlag(flags);
    g_debugViewName = next.name;
}

const char* qv_Occlusion_GetDebugViewName() { return g_debugViewName; }

bool qv_Occlusion_NextTomeSet(const std::string& current, std::string* next) {
    QV::CSearchResults results;
    qv_Content_Search("[UMBRA_TOME]", "*.tome", false, results, nullptr);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < results.GetCount(); ++i) {
        if (!results.GetItem(i).found) continue;  // only the files the content system found
        std::string name = TomeName(results.GetItem(i).name.CStr());
        if (!name.empty()) names.push_back(std::move(name));
    }
    if (names.empty()) return false;
    std::sort(names.begin(), names.end(), LessIgnoringCase);
    names.erase(std::unique(names.begin(), names.end(),
                            [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }),
                names.end());
    // The count of names marks "not found". With a, b, c: "B" gives at = 1 and so c; "c" gives at
    // = 2, and 3 < 3 fails, so a; an unknown name gives at = 3 and also a.
    std::size_t at = names.size();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (strcasecmp(names[i].c_str(), current.c_str()) == 0) at = i;
    if (next) *next = at + 1 < names.size() ? names[at + 1] : names.front();
    return true;
}

void qv_Occlusion_SwitchTome() {
    const std::string current = qv_Content_GetMacro(QV::kQvTomeSetMacro);
    std::string next;
    if (!qv_Occlusion_NextTomeSet(current, &next)) return;
    // With a single tome set the next name is the current one, and nothing is reloaded.
    if (strcasecmp(next.c_str(), current.c_str()) == 0) return;
    // The macro is set ahead of the reload because the tome's path contains $TOME_SET$. Macro and
    // settings are already changed when the function returns early for want of a renderer.
    qv_Content_SetMacro(QV::kQvTomeSetMacro, next.c_str());
    qv_OcclusionSettings_SetTomeSet(next.c_str());
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    QV::Renderer* renderer = use ? qv_GetRenderer() : nullptr;
    if (!renderer) return;
    renderer->VisitCaptureFilters([](QV::ICaptureFilter& filter) {
        if (auto* occlusion = dynamic_cast<QV::CaptureFilter_Umbra*>(&filter)) occlusion->ReloadTome();
    });
}
