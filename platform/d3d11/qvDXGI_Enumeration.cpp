/*
 * Answers adapter, output and display-mode queries from one process-wide hardware profile instead
 * of real hardware. The first use of the shared record builds the default profile, sized by an
 * environment variable, and a later replacement swaps the whole profile under the record's mutex.
 * Each query holds that mutex while it reads and copies its answer into the caller's storage, so
 * no pointer into the profile leaves the lock. The window association shares the record and mutex
 * but is not part of the profile, so replacing the profile leaves it as it was.
 */
#include "platform/d3d11/qvDXGI_Enumeration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct ProfileRecord {
    std::mutex mutex;
    qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();  // guarded by mutex
    std::uintptr_t associatedWindow = 0;                        // guarded by mutex
    std::uint32_t associationFlags = 0;                         // guarded by mutex
};

// The language makes the first call's initialisation thread-safe. It runs qvDXGI_DefaultProfile,
// so that function must not call back into Record(), and the environment variable is read for the
// shared profile just once.
ProfileRecord& Record() {
    static ProfileRecord* record = new ProfileRecord();  // lives to process exit
    return *record;
}

constexpr std::uint64_t kDefaultVideoMemory = 4ull << 30;
constexpr std::uint32_t kDefaultMonitor[2] = {1920, 1080};
// The smallest and largest monitor QV_HEADLESS_DISPLAY may ask for.
constexpr std::uint32_t kMonitorMin = 320;
constexpr std::uint32_t kMonitorMax = 7680;

// The virtual monitor's size: QV_HEADLESS_DISPLAY ("1280x720") where it names one, else 1920 x 1080.
void MonitorSize(std::uint32_t* width, std::uint32_t* height) {
    *width = kDefaultMonitor[0];
    *height = kDefaultMonitor[1];
    const char* text = std::getenv("QV_HEADLESS_DISPLAY");
    unsigned w = 0, h = 0;
    char end = 0;
    // The trailing %c detects leftover text: "1280x720" converts two fields and is accepted,
    // "1280x720p" converts three and "1280" one, and both of those keep the default size.
    if (!text || std::sscanf(text, "%ux%u%c", &w, &h, &end) != 2) return;
    // Both limits are inclusive and apply to each side. A size outside them is dropped as a whole,
    // not clamped.
    if (w < kMonitorMin || h < kMonitorMin || w > kMonitorMax || h > kMonitorMax) return;
    *width = w;
    *height = h;
}

}  // namespace

void qvDXGI_SetDescription(qvDXGIAdapterDesc* adapter, const char* text) {
    std::memset(adapter->description, 0, sizeof adapter->description);
    // The bound i + 1 < size leaves the last element at the zero written by memset, so longer text
    // is cut and still terminated. Null text gives an empty description. Going through unsigned
    // char keeps a byte such as 0xE9 at 0x00E9 instead of sign-extending it.
    for (std::size_t i = 0; text && text[i] && i + 1 < std::size(adapter->description); ++i)
        adapter->description[i] = static_cast<unsigned char>(text[i]);
}

void qvDXGI_SetDeviceName(qvDXGIOutputDesc* output, const char* text) {
    std::memset(output->deviceName, 0, sizeof output->deviceName);
    for (std::size_t i = 0; text && text[i] && i + 1 < std::size(output->deviceName); ++i)
        output->deviceName[i] = static_cast<unsigned char>(text[i]);
}

// Takes no lock and touches no shared state, because it also runs while the shared record is being
// constructed. Each call reads the environment again.
qvDXGIHardwareProfile qvDXGI_DefaultProfile() {
    qvDXGIHardwareProfile profile;
    qvDXGIAdapterDesc adapter = {};
    qvDXGI_SetDescription(&adapter, "Headless Display Adapter");
    adapter.dedicatedVideoMemory = kDefaultVideoMemory;
    profile.adapters.push_back(adapter);
    static constexpr std::uint32_t kSizes[][2] = {{800, 600},   {1024, 768},  {1280, 720}, {1280, 800},
                                                  {1366, 768},  {1600, 900},  {1680, 1050}, {1920, 1080}};
    // The usual modes up to the monitor's own size, which is the last.
    std::uint32_t width = 0, height = 0;
    MonitorSize(&width, &height);
    // The monitor's own size is skipped here so that it is not listed twice. For 1280x720 only
    // 800x600 passes: 1024x768 is too tall and 1280x720 is equal, so the final list is 800x600,
    // 1280x720.
    for (const auto& size : kSizes)
        if (size[0] <= width && size[1] <= height && (size[0] != width || size[1] != height))
            profile.modes.push_back({size[0], size[1], 60, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, 0, 0});
    profile.modes.push_back({width, height, 60, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, 0, 0});
    qvDXGIOutputDesc output = {};
    qvDXGI_SetDeviceName(&output, "\\\\.\\DISPLAY1");
    output.right = static_cast<std::int32_t>(width);
    output.bottom = static_cast<std::int32_t>(height);
    output.attachedToDesktop = true;
    output.rotation = 1;
    output.monitor = 1;
    profile.outputs.push_back(output);
    return profile;
}

void qvDXGI_SetProfile(const qvDXGIHardwareProfile& profile) {
    ProfileRecord& record = Record();
    std::lock_guard<std::mutex> lock(record.mutex);
    record.profile = profile;
}

qvDXGIHardwareProfile qvDXGI_GetProfile() {
    ProfileRecord& record = Record();
    std::lock_guard<std::mutex> lock(record.mutex);
    // The copy is made before the lock is released, so the caller's profile is a snapshot that
    // later replacements do not alter.
    return record.profile;
}

std::int32_t qvDXGI_EnumAdapters(std::uint32_t index, qvDXGIAdapterDesc* desc) {
    ProfileRecord& record = Record();
    std::lock_guard<std::mutex> lock(record.mutex);
    if (index >= record.profile.adapters.size()) return QVDXGI_ERROR_NOT_FOUND;
    // A null desc still tells by the result whether the index exists.
    if (desc) *desc = record.profile.adapters[index];
    return QVDXGI_OK;
}

std::int32_t qvDXGI_GetDisplayModeList(std::uint32_t adapter, std::uint32_t output, std::uint32_t format,
                                       std::uint32_t* count, qvDXGIModeDesc* modes) {
    if (!count) return QVDXGI_ERROR_INVALID_CALL;
    ProfileRecord& record = Record();
    std::lock_guard<std::mutex> lock(record.mutex);
    if (adapter != 0 || output != 0 || record.profile.adapters.empty()) return QVDXGI_ERROR_NOT_FOUND;
    std::uint32_t available = 0;
    // Counted up front because both the size query and the MORE_DATA answer need the total. A
    // format with no modes gives zero and QVDXGI_OK, not an error.
    for (const qvDXGIModeDesc& mode : record.profile.modes) available += mode.format == format ? 1 : 0;
    if (!modes) {
        *count = available;
        return QVDXGI_OK;
    }
    std::uint32_t copied = 0;
    for (const qvDXGIModeDesc& mode : record.profile.modes) {
        if (mode.format != format) continue;
        // *count is still the caller's capacity here and is overwritten only after the loop. With
        // the eight default modes and a capacity of 3, three are copied, *count stays 3 and
        // MORE_DATA is returned.
        if (copied == *count) break;
        modes[copied++] = mode;
    }
    const bool more = copied < available;
    *count = copied;
    return more ? QVDXGI_ERROR_MORE_DATA : QVDXGI_OK;
}

std::int32_t qvDXGI_EnumOutputs(std::uint32_t adapter, std::uint32_t index, qvDXGIOutputDesc* desc) {
    ProfileRecord& record = Record();
    std::lock_guard<std::mutex> lock(record.mutex);
    if (adapter != 0 || record.profile.adapters.empty() || index >= record.profile.outputs.size())
        return QVDXGI_ERROR_NOT_FOUND;
    if (desc) *desc = record.profile.outputs[index];
    return QVDXGI_OK;
}

std::int32_t qvDXGI_FindClosestMatchingMode(std::uint32_t adapter, std::uint32_t output, const qvDXGIModeDesc* request,
                                            qvDXGIModeDesc* closest) {
    if (!request || !closest) return QVDXGI_ERROR_INVALID_CALL;
    ProfileRecord& record = Record();
    std::lock_guard<std::mutex> lock(record.mutex);
    if (adapter != 0 || record.profile.adapters.empty() || output >= record.profile.outputs.size() ||
        record.profile.modes.empty())
        return QVDXGI_ERROR_NOT_FOUND;
    const std::uint32_t format = request->format ? request->format : record.profile.modes.front().format;
    // The operands are unsigned, so the larger one must come first or the difference would wrap to
    // a huge value.
    const auto distance = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
    const auto refresh = [](const qvDXGIModeDesc& mode) {
        // Whole hertz by integer division: 60000/1001 counts as 59. A zero denominator counts as 0
        // instead of dividing by zero.
        return mode.refreshDenominator ? mode.refreshNumerator / mode.refreshDenominator : 0;
    };
    // Both sides must be zero. A request with one zero side is measured by distance like any
    // other.
    const bool anySize = request->width == 0 && request->height == 0;
    const qvDXGIModeDesc* best = nullptr;
    for (const qvDXGIModeDesc& mode : record.profile.modes) {
        if (mode.format != format) continue;
        if (!best) {
            best = &mode;
            continue;
        }
        if (anySize) {
            if (std::uint64_t{mode.width} * mode.height > std::uint64_t{best->width} * best->height) best = &mode;
            continue;
        }
        const std::uint32_t size = distance(mode.width, request->width) + distance(mode.height, request->height);
        const std::uint32_t bestSize = distance(best->width, request->width) + distance(best->height, request->height);
        // Strict comparisons keep the earlier mode on a full tie. Asking for 1300x760 in the
        // default list puts 1280x720 and 1280x800 both at distance 60 with equal refresh, so
        // 1280x720 wins.
        if (size < bestSize ||
            (size == bestSize && distance(refresh(mode), refresh(*request)) < distance(refresh(*best), refresh(*request))))
            best = &mode;
    }
    if (!best) return QVDXGI_ERROR_NOT_FOUND;
    *closest = *best;
    return QVDXGI_OK;
}

// There is one slot, not one per window: naming a second window replaces the first, whose flags
// then read back as 0.
std::int32_t qvDXGI_MakeWindowAssociation(std::uintptr_t window, std::uint32_t flags) {
    ProfileRecord& record = Record();
    std::lock_guard<std::mutex> lock(record.mutex);
    record.associatedWindow = window;
    record.associationFlags = flags;
    return QVDXGI_OK;
}

std::uint32_t qvDXGI_GetWindowAssociation(std::uintptr_t window) {
    ProfileRecord& record = Record();
    std::lock_guard<std::mutex> lock(record.mutex);
    return record.associatedWindow == window ? record.associationFlags : 0;
}
