// game/core/settings: the settings the game shares with the menus (keys, the race set-up settings and
// data) and the typed accessors of the profile's settings.
//
// SettingKey: how game code and the Lua menus address a shared setting in the menu library's property
// store: the CRC-32 of the setting's name (the same key function the store uses, qv_CrcKey).
//
// Game code never hashes a name on each use. Every setting name the code touches has a key accessor,
// SettingKeys::<name>(), generated from SettingKeyNames.def: it computes the key on its first call and
// returns a reference to the cached value afterwards, so the change handler's long comparisons cost one
// integer compare per candidate. Names are compared byte for byte ("Level" and "level" differ).
//
// Indexed keys ("player[3]") are built piece by piece: the CRC continues over each further piece, so the
// result equals the key of the whole text.
//
// Threads: any thread; a key's first computation is guarded by the language's static initialisation.
#pragma once

#include <cstddef>
#include <cstdint>

using SettingKey = std::uint32_t;

// The key of a name of the given length (0 for an empty name). Counts its computations.
SettingKey SettingKey_Compute(const char* name, std::size_t length);
// How many keys SettingKey_Compute has computed in this process.
std::uint64_t SettingKey_ComputeCount();

// key continued over text's bytes; a null or empty text leaves it unchanged. Returns key.
SettingKey& PropKey_AppendText(SettingKey& key, const char* text);
// key continued over the decimal text of value ("-12"). Returns key.
SettingKey& PropKey_AppendInt(SettingKey& key, std::int32_t value);

// Defines a key accessor: function() computes the key of the literal text on its first call (a raising
// computation leaves it to be tried again) and returns the cached key afterwards.
#define QV_DEFINE_SETTING_KEY(function, text)                                  \
    const SettingKey& function() {                                             \
        static const SettingKey key = SettingKey_Compute(text, sizeof text - 1); \
        return key;                                                            \
    }

namespace SettingKeys {

#define QV_SETTING(name) const SettingKey& name();
#include "game/core/settings/SettingKeyNames.def"
#undef QV_SETTING

// Every name of the list, in list order.
extern const char* const kNames[];
extern const std::size_t kNameCount;

}  // namespace SettingKeys
