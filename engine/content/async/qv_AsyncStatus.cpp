// Status names: one table, the padded form built from it once.
#include "engine/content/async/qv_AsyncStatus.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace qv_asyncstatus_detail {

constexpr const char* kShortNames[] = {
    "ErrorNotFound",        "ErrorFinalisingManually", "ErrorCreatingMetaImage", "ErrorAddingToRegister",
    "ErrorInvalidContext",  "ErrorDecompressingFile",  "ErrorUnsupportedType",   "ErrorReadingFile",
    "ErrorMemoryFail",      "ErrorEmptyFile",          "ErrorAddingToIOCP",      "ErrorOpenFileFailed",
    "ErrorShuttingDown",    "ErrorInvalidCall",        "ErrorInvalidParams",     "ErrorUninitialised",
    "None",                 "Pending",                 "OK"};
constexpr int kLowest = -16;
constexpr int kCount = static_cast<int>(sizeof kShortNames / sizeof kShortNames[0]);
constexpr std::size_t kWidth = 35;

struct PaddedNames {
    std::array<std::array<char, kWidth + 1>, kCount + 1> text{};
    PaddedNames() {
        for (int i = 0; i <= kCount; ++i) {
            char name[64];
            if (i < kCount) {
                std::snprintf(name, sizeof name, "AsyncStatus_%s", kShortNames[i]);
            } else {
                std::snprintf(name, sizeof name, "AsyncStatus UNKNOWN!");
            }
            std::snprintf(text[static_cast<std::size_t>(i)].data(), kWidth + 1, "%-35s", name);
        }
    }
};

}  // namespace qv_asyncstatus_detail

const char* qv_AsyncStatus_GetName(std::int32_t status) {
    using namespace qv_asyncstatus_detail;
    static const PaddedNames names;
    const int index = status - kLowest;
    return names.text[static_cast<std::size_t>(index >= 0 && index < kCount ? index : kCount)].data();
}

const char* qv_AsyncStatus_GetShortName(std::int32_t status) {
    using namespace qv_asyncstatus_detail;
    const int index = status - kLowest;
    return index >= 0 && index < kCount ? kShortNames[index] : "<Unkown>";
}
