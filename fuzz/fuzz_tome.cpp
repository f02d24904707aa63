// Fuzzes the occlusion kit's tome reader with arbitrary bytes, at an aligned start: the tome must either
// be refused with a status (and then answer no counts) or have every object's box and keys inside what
// it read, and a query over it must report only objects the tome has.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/qv_FuzzSupport.h"
#include "platform/occlusion/qvOcc_Query.h"
#include "platform/occlusion/qvOcc_Tome.h"

namespace {

std::string QvFuzzTomeBytes(int objects) {
    qvOccTomeContents contents;
    for (int i = 0; i < objects; ++i) {
        qvOccTomeObject object;
        object.box = qvOccBox{{static_cast<float>(i), 0, 5}, {static_cast<float>(i) + 1, 1, 6}};
        object.keys = {0x1000u + static_cast<std::uint32_t>(i)};
        contents.objects.push_back(object);
    }
    contents.clusters.push_back(qvOccBox{{0, 0, 5}, {static_cast<float>(objects) + 1, 1, 6}});
    const std::vector<std::uint8_t> bytes = qvOcc_WriteTome(contents);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        const std::string full = QvFuzzTomeBytes(3);
        qv_fuzz::WriteSeedsIfAsked({full, QvFuzzTomeBytes(0), full.substr(0, 90), full.substr(0, 16)});
        return true;
    }();
    (void)ready;
    // The kit needs an aligned start; a copy gives one.
    std::vector<std::uint64_t> aligned((size + 15) / 8 + 2);
    void* start = aligned.data() + ((reinterpret_cast<std::uintptr_t>(aligned.data()) % 16) ? 1 : 0);
    if (size) std::memcpy(start, data, size);
    qvOccTome* tome = qvOcc_CreateTome(start, size);
    const int status = qvOcc_GetTomeStatus(tome);
    const std::uint32_t objects = qvOcc_GetObjectCount(tome);
    if (status != kQvOccStatusOk && (objects != 0 || qvOcc_GetClusterCount(tome) != 0)) std::abort();
    if (status == kQvOccStatusOk && qvOcc_GetTomeSize(tome) > size) std::abort();
    for (std::uint32_t i = 0; i < objects; ++i) {
        const qvOccBox* box = qvOcc_GetObjectBox(tome, i);
        if (!box) std::abort();
        std::uint32_t keys[4];
        qvOcc_GetObjectUserKeys(tome, i, keys, 4);
    }
    alignas(16) static unsigned char buffer[1024];
    qvOccQuery* query = qvOcc_CreateQuery(buffer, sizeof buffer, tome);
    const float vp[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -0.1f}, {0, 0, 1, 0}};
    const float at[3] = {0, 0, 0};
    qvOccQueryResult result;
    qvOcc_QueryVisibility(query, 1, qvOcc_MakeCamera(vp, at), &result, 0, 1, {});
    for (std::uint32_t object : result.objects)
        if (object >= objects) std::abort();
    qvOcc_DestroyQuery(query);
    qvOcc_FreeTome(tome);
    return 0;
}
