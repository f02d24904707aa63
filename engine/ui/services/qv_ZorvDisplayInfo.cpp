/*
 * Answers the display record's density and input source queries, and keeps one process-wide
 * platform name and code. Setting a name finds its code in a fixed table, then stores both under a
 * mutex that the getters also take. The reset goes through the same setter, so it cannot leave the
 * name and code mismatched.
 */
#include "engine/ui/services/qv_ZorvDisplayInfo.h"

#include <mutex>
#include <string>
#include <strings.h>

namespace {

constexpr const char* kQvDefaultPlatform = "PC";

struct PlatformCode {
    const char* name;
    std::int32_t code;
};
// In the order the names are tried.
constexpr PlatformCode kQvPlatformCodes[] = {
    {"X360", 1}, {"PS3", 2}, {"PC", 0}, {"IPAD", 3}, {"ANDROID", 4}, {"XBOX_ONE", 5}, {"PS4", 6}, {"IPHONE", 7},
};
constexpr std::int32_t kQvUnknownPlatform = -1;

struct PlatformState {
    std::mutex lock;
    std::string name = kQvDefaultPlatform;  // guarded by lock
    // Must equal the table's code for kQvDefaultPlatform, since no lookup runs before the first
    // set.
    std::int32_t code = 0;                  // guarded by lock
};

// Built on the first call; C++ runs that initialisation once even when threads race to it.
PlatformState& Platform() {
    static PlatformState state;
    return state;
}

}  // namespace

void CZorvDisplayInfo::SetAuthoredResolution(float width, float height) {
    m_authoredWidth = width;
    m_authoredHeight = height;
    m_authoredCentreX = width * 0.5f;
    m_authoredCentreY = height * 0.5f;
}

const char* CZorvDisplayInfo::GetDensityClass() const {
    // The default 72 against 280 gives "ppi_low"; a ppi of -1 converts to 4294967295 and gives
    // "ppi_high".
    return static_cast<std::uint32_t>(m_ppi) >= m_ppiThreshold ? "ppi_high" : "ppi_low";
}

const char* CZorvDisplayInfo::GetInputSourceName(std::int32_t source) {
    switch (source) {
        case 1: return "controller";
        case 2: return "keyboard";
        case 3: return "mouse";
        case 4: return "touch";
        default: return "unknown";
    }
}

std::int32_t qv_Zorv_SetPlatformName(const char* name) {
    // Neither strcasecmp nor the string assignment below accepts null.
    if (!name) name = "";
    std::int32_t code = kQvUnknownPlatform;
    for (const PlatformCode& entry : kQvPlatformCodes) {
        if (strcasecmp(entry.name, name) == 0) {
            code = entry.code;
            break;
        }
    }
    // The table is constant, so the search above needs no lock.
    PlatformState& state = Platform();
    std::lock_guard<std::mutex> hold(state.lock);
    // A copy: the caller's text may not outlive the call.
    state.name = name;
    state.code = code;
    return code;
}

const char* qv_Zorv_GetPlatformName() {
    PlatformState& state = Platform();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.name.c_str();
}

std::int32_t qv_Zorv_GetPlatformCode() {
    PlatformState& state = Platform();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.code;
}

void qv_Zorv_ResetPlatform() { qv_Zorv_SetPlatformName(kQvDefaultPlatform); }
