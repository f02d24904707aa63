/*
 * Computes setting keys and expands the settings list three times: into a compile-time check for
 * repeated names, into one caching accessor per name, and into the public name table. Keys for
 * indexed names are continued piece by piece with the PropKey functions, which change the key
 * passed in and return it so that calls can be chained.
 */
#include "game/core/settings/SettingKey.h"

#include "engine/system/hash/qv_CrcKey.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

// Relaxed order is enough, as the number is only a count and no other data is published through
// it.
std::atomic<std::uint64_t> g_qvSettingKeyComputations{0};

constexpr std::string_view kQvSettingNames[] = {
#define QV_SETTING(name) #name,
#include "game/core/settings/SettingKeyNames.def"
#undef QV_SETTING
};

// Two settings of one name would share a key while the code treats them as two.
consteval bool AllNamesDiffer() {
    constexpr std::size_t kCount = sizeof kQvSettingNames / sizeof kQvSettingNames[0];
    for (std::size_t i = 0; i < kCount; ++i)
        for (std::size_t j = i + 1; j < kCount; ++j)
            if (kQvSettingNames[i] == kQvSettingNames[j]) return false;
    return true;
}
static_assert(AllNamesDiffer(), "SettingKeyNames.def lists a name twice");

}  // namespace

SettingKey SettingKey_Compute(const char* name, std::size_t length) {
    // Counted before the empty test, so an empty name adds to the count as well.
    g_qvSettingKeyComputations.fetch_add(1, std::memory_order_relaxed);
    SettingKey key = 0;
    if (!name || length == 0) return key;
    // qv_CrcKey works on terminated text; the names are literals, so their terminator follows length.
    qv_CrcKey_FromName(&key, std::string(name, length).c_str());
    return key;
}

std::uint64_t SettingKey_ComputeCount() { return g_qvSettingKeyComputations.load(std::memory_order_relaxed); }

SettingKey& PropKey_AppendText(SettingKey& key, const char* text) {
    if (text && *text) qv_CrcKey_Append(&key, text);
    return key;
}

SettingKey& PropKey_AppendInt(SettingKey& key, std::int32_t value) {
    // The longest text, "-2147483648", takes 11 characters and a terminator, so 16 bytes hold
    // every value.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
    return PropKey_AppendText(key, digits);
}

namespace SettingKeys {

#define QV_SETTING(name) QV_DEFINE_SETTING_KEY(name, #name)
#include "game/core/settings/SettingKeyNames.def"
#undef QV_SETTING

const char* const kNames[] = {
#define QV_SETTING(name) #name,
#include "game/core/settings/SettingKeyNames.def"
#undef QV_SETTING
};
const std::size_t kNameCount = sizeof kNames / sizeof kNames[0];

}  // namespace SettingKeys
