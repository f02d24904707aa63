#include "platform/d3d11/qvDXGI_Enumeration.h"

#include <cstring>
#include <mutex>

namespace {

struct ProfileRecord {
    std::mutex mutex;
    qvDXGIHardwareProfile profile = qvDXGI_DefaultProfile();  // guarded by mutex
};

ProfileRecord& Record() {
    static ProfileRecord* record = new ProfileRecord();  // lives to process exit
    return *record;
}

constexpr std::uint64_t kDefaultVideoMemory = 4ull << 30;

}  // namespace

void qvDXGI_SetDescription(qvDXGIAdapterDesc* adapter, const char* text) {
    std::memset(adapter->description, 0, sizeof adapter->description);
    for (std::size_t i = 0; text && text[i] && i + 1 < std::size(adapter->description); ++i)
        adapter->description[i] = static_cast<unsigned char>(text[i]);
}

qvDXGIHardwareProfile qvDXGI_DefaultProfile() {
    qvDXGIHardwareProfile profile;
    qvDXGIAdapterDesc adapter = {};
    qvDXGI_SetDescription(&adapter, "Headless Display Adapter");
    adapter.dedicatedVideoMemory = kDefaultVideoMemory;
    profile.adapters.push_back(adapter);
    static constexpr std::uint32_t kSizes[][2] = {{800, 600},   {1024, 768},  {1280, 720}, {1280, 800},
                                                  {1366, 768},  {1600, 900},  {1680, 1050}, {1920, 1080}};
    for (const auto& size : kSizes)
        profile.modes.push_back({size[0], size[1], 60, 1, QVDXGI_FORMAT_R8G8B8A8_UNORM, 0, 0});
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
    return record.profile;
}

std::int32_t qvDXGI_EnumAdapters(std::uint32_t index, qvDXGIAdapterDesc* desc) {
    ProfileRecord& record = Record();
    std::lock_guard<std::mutex> lock(record.mutex);
    if (index >= record.profile.adapters.size()) return QVDXGI_ERROR_NOT_FOUND;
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
    for (const qvDXGIModeDesc& mode : record.profile.modes) available += mode.format == format ? 1 : 0;
    if (!modes) {
        *count = available;
        return QVDXGI_OK;
    }
    std::uint32_t copied = 0;
    for (const qvDXGIModeDesc& mode : record.profile.modes) {
        if (mode.format != format) continue;
        if (copied == *count) break;
        modes[copied++] = mode;
    }
    const bool more = copied < available;
    *count = copied;
    return more ? QVDXGI_ERROR_MORE_DATA : QVDXGI_OK;
}
