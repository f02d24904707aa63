// The recording post-process kit.
#include "platform/postfx/qvPfx_Context.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace PPFX {

namespace {

// Nine significant digits tell any two floats apart, and %g drops trailing zeros: 1.0 gives "1",
// while 0.1f widened to double gives "0.100000001".
std::string Number(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

}  // namespace

constexpr std::size_t kKeptLines = 4096;

void IPfxContext::Record(std::string line) {
    // At 4096 lines the oldest 2048 go before the new one is added, which leaves 2049. Erasing at
    // the front moves what remains, so it is done once in 2048 calls, not on each one.
    if (m_log.size() >= kKeptLines) m_log.erase(m_log.begin(), m_log.begin() + kKeptLines / 2);
    m_log.push_back(std::move(line));
}

IPfxContext* IPfxContext::Instantiate() { return new IPfxContext(); }

std::string IPfxContext::Handle(const void* handle) {
    if (!handle) return "null";
    // emplace leaves an existing entry alone, so a known handle keeps its number. The size is read
    // before the insertion, hence the + 1: the first handle is #1. ClearLog does not touch this
    // map, so numbering carries on after it.
    auto [it, added] = m_handles.emplace(handle, static_cast<int>(m_handles.size()) + 1);
    (void)added;
    return "#" + std::to_string(it->second);
}

int IPfxContext::Initialize(const DeviceParameters& device, std::int32_t firstQuality, std::int32_t secondQuality,
                            std::uint32_t flags, const InitializeParameters& parameters) {
    // Handles are numbered in argument order.
    const std::string context = Handle(device.deviceContext);
    // A statement of its own, because C++ does not fix the order in which the arguments of one
    // call are evaluated.
    const std::string target = Handle(device.sceneTargetView);
    char text[160];
    std::snprintf(text, sizeof text, "Initialize(%s, %u, %s, %d, %d, 0x%08X", context.c_str(), device.gpuCount,
                  target.c_str(), firstQuality, secondQuality, flags);
    std::string line = text;
    for (const std::int32_t field : parameters.fields) line += ", " + std::to_string(field);
    Record(line + ")");
    // The call is already recorded here, so a refused initialisation still shows in the log;
    // neither flag is touched.
    if (m_initializeResult != 0) return m_initializeResult;
    m_initialized = true;
    m_deviceResources = true;
    return 0;
}

void IPfxContext::UninitializeDeviceResources() {
    Record("UninitializeDeviceResources()");
    // m_initialized stays as it was: a context can be initialised and hold no device resources.
    m_deviceResources = false;
}

void IPfxContext::Uninitialize() {
    Record("Uninitialize()");
    m_initialized = false;
    m_deviceResources = false;
}

void IPfxContext::Set(const char* name, std::initializer_list<double> values) {
    std::string line = std::string(name) + "(";
    bool first = true;
    for (const double value : values) {
        if (!first) line += ", ";
        line += Number(value);
        first = false;
    }
    Record(line + ")");
    // An empty list has no first value to read; the call has been recorded all the same.
    if (values.size() == 0) return;
    const double lead = *values.begin();
    if (std::strcmp(name, "SetToneMapping") == 0) m_exposure = static_cast<float>(lead);
    if (std::strcmp(name, "SetFocus") == 0 || std::strcmp(name, "SetLens") == 0) m_focusDistance = static_cast<float>(lead);
}

// Handles and numbers share one argument list, and a null handle prints as "null". Unlike Set,
// this changes no kept value, whatever the name.
void IPfxContext::SetWithHandles(const char* name, std::initializer_list<const void*> handles,
                                 std::initializer_list<double> values) {
    std::string line = std::string(name) + "(";
    bool first = true;
    for (const void* handle : handles) {
        if (!first) line += ", ";
        line += Handle(handle);
        first = false;
    }
    for (const double value : values) {
        if (!first) line += ", ";
        line += Number(value);
        first = false;
    }
    Record(line + ")");
}

float IPfxContext::GetCurrentExposure(std::int32_t view) {
    // The view only goes into the record; the answer is the same for every view.
    Record("GetCurrentExposure(" + std::to_string(view) + ")");
    return m_exposure;
}

float IPfxContext::GetCurrentFocusDistance(std::int32_t view) {
    Record("GetCurrentFocusDistance(" + std::to_string(view) + ")");
    return m_focusDistance;
}

float IPfxContext::GetVelocityScale() {
    Record("GetVelocityScale()");
    return m_velocityScale;
}

void IPfxContext::ApplyEffects(std::int32_t flags) { Record("ApplyEffects(" + std::to_string(flags) + ")"); }

}  // namespace PPFX
