// Status names: one table, the padded form built from it once.
#include "engine/content/async/qv_AsyncStatus.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace {

// Position gives the status value: index 0 is -16 and each entry is one higher, so -5 finds index
// 11, "ErrorOpenFileFailed", and 2 finds the last, "OK". A new error goes in front, with kLowest
// lowered by one.
constexpr const char* kShortNames[] = {
    "ErrorNotFound",        "ErrorFinalisingManually", "ErrorCreatingMetaImage", "ErrorAddingToRegister",
    "ErrorInvalidContext",  "ErrorDecompressingFile",  "ErrorUnsupportedType",   "ErrorReadingFile",
    "ErrorMemoryFail",      "ErrorEmptyFile",          "ErrorAddingToIOCP",      "ErrorOpenFileFailed",
    "ErrorShuttingDown",    "ErrorInvalidCall",        "ErrorInvalidParams",     "ErrorUninitialised",
    "None",                 "Pending",                 "OK"};
constexpr int kLowest = -16;
constexpr int kCount = static_cast<int>(sizeof kShortNames / sizeof kShortNames[0]);
// Exactly the length of the longest padded name, "AsyncStatus_ErrorFinalisingManually"; a longer
// one would be cut.
constexpr std::size_t kWidth = 35;

struct PaddedNames {
    // The extra row at index kCount holds the text for unknown values.
    std::array<std::array<char, kWidth + 1>, kCount + 1> text{};
    PaddedNames() {
        for (int i = 0; i <= kCount; ++i) {
            char name[64];
            if (i < kCount) {
                std::snprintf(name, sizeof name, "AsyncStatus_%s", kShortNames[i]);
            } else {
                std::snprintf(name, sizeof name, "AsyncStatus UNKNOWN!");
            }
            // Padded with blanks to the width (every name fits it).
            auto& out = text[static_cast<std::size_t>(i)];
            out.fill(' ');
            const std::size_t length = std::min(std::strlen(name), kWidth);
            std::memcpy(out.data(), name, length);
            out[kWidth] = '\0';
        }
    }
};

}  // namespace

const char* qv_AsyncStatus_GetName(std::int32_t status) {
    // Built on the first call and kept until the program ends, so returned pointers stay valid.
    static const PaddedNames names;
    const int index = status - kLowest;
    return names.text[static_cast<std::size_t>(index >= 0 && index < kCount ? index : kCount)].data();
}

const char* qv_AsyncStatus_GetShortName(std::int32_t status) {
    const int index = status - kLowest;
    // These names are unpadded and come straight from the table, without building the padded
    // copies.
    return index >= 0 && index < kCount ? kShortNames[index] : "<Unkown>";
}
