// GameStatsProfile: what the statistics read of the world around them: the local profile (local player 0's
// active profile of the application's profile manager), its statistic values and favourite lists, whether
// recording is suspended, the localised texts, and the lock of the menus' Lua state that the row makers
// hold while they build a row.
//
// Threads: the main thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/scripting/state/qv_LuaState.h"

namespace QV {
class CDataObject;
}  // namespace QV
namespace PlayerProfile {
class CProfile;
}

// Local player 0's profile, or null (no application, manager or profile).
PlayerProfile::CProfile* GameStats_LocalProfile();
// Its player node, or null.
QV::CDataObject* GameStats_LocalProfileNode();
// stats.<name> of the local profile as an integer; 0 without a profile or value.
std::int32_t GameStats_ReadStat(const std::string& name);

// One entry of a favourite list: {name = text, count = n}.
struct StatListEntry {
    std::string name;
    std::int32_t count = 0;
};
// The entries of the favourite list stats.<name> of the local profile, from element 1 on in order;
// empty when the list (or the profile) is missing, or the entry holds a single value.
std::vector<StatListEntry> GameStats_ReadStatList(const std::string& name);
// The first entry whose count is strictly greater than every count before it (counts of 0 or less never
// win); null when there is none.
const StatListEntry* GameStats_PickFavourite(const std::vector<StatListEntry>& entries);

// The data of the game are modified, or the game runs in mod mode: nothing is recorded.
bool GameStats_IsRecordingSuspended();

// The localised text of the tag (upper-cased first); empty without a string table.
std::u16string GameStats_Localise(const std::string& tag);
// The digits of a number, wide.
std::u16string GameStats_Decimal(std::int32_t value);
// The text with every "%0" replaced.
std::u16string GameStats_Fill(std::u16string text, const std::u16string& value);

// Holds the lock of the menus' Lua state (a recursive lock) for its life; nothing without a UI host.
class StatMenuLock {
public:
    StatMenuLock();
    StatMenuLock(const StatMenuLock&) = delete;
    StatMenuLock& operator=(const StatMenuLock&) = delete;
    // The menus' Lua state, null without a UI host.
    lua_State* GetState() const { return m_state; }

private:
    std::unique_lock<QV::CLuaLock> m_lock;
    lua_State* m_state = nullptr;
};
