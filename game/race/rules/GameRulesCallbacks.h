// The delayed callbacks of the game rules: "create_callback"(delay, function name, argument) asks for the
// rules module's function of that name to be called with the argument at a later step.
//
// A callback is due at the first multiple of 40 ms (the mechanics step) at or after its creation time plus
// the delay, and fires in the update whose mechanics time equals its due time exactly. Fired callbacks are
// kept: time only moves forward, so they fire again only when a rewind replays their step. A rewind to t
// drops the callbacks created after t (that part of the past is simulated again and makes them again); the
// ones created at or before t stay and fire again when the replay reaches their due time. A callback made
// while the update fires callbacks, due at once, therefore waits for a replay of that step.
//
// Players are kept by id, never by address: a player may be deleted during a race, and the callback then
// fires with nil in its place.
//
// Layout: the records in a multimap by creation time, indexed by a second multimap by due time; within one
// key both keep the order of creation.
//
// Threads: the race update (the rules' Lua calls and the rewind hook run there).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/ui/properties/qv_ZorvProperty.h"

struct GameRulesCallback {
    // The id a callback without a player holds.
    static constexpr std::int32_t kNoPlayer = -1;

    std::string function;
    std::int32_t playerId = kNoPlayer;
    // The argument when it is not a player (type none without one).
    CZorvProperty value;
    std::int32_t created = 0;
    std::int32_t due = 0;
};

class CGameRulesCallbacks {
public:
    // The grain of due times: the mechanics step.
    static constexpr std::int64_t kGrainMs = 40;

    // The first multiple of the grain at or after now + delay (integer division as C divides), worked out
    // in 64 bits and kept in the 32-bit range.
    static std::int32_t DueTime(std::int32_t delay, std::int32_t now);

    // Creates a callback at mechanics time now.
    const GameRulesCallback& Create(std::int32_t delay, std::string function, std::int32_t playerId,
                                    const CZorvProperty& value, std::int32_t now);
    // Hands every callback due exactly at now to fire, in the order of creation. The callbacks are taken
    // before the first is fired, so fire may create callbacks.
    void FireDue(std::int32_t now, const std::function<void(const GameRulesCallback&)>& fire) const;
    // Drops the callbacks created after time (the rewind hook).
    void DropCreatedAfter(std::int32_t time);
    std::size_t GetCount() const { return m_byCreation.size(); }
    // Walks the due index and checks that it holds each record once and only the records (asserts).
    void Validate() const;

private:
    std::multimap<std::int32_t, GameRulesCallback> m_byCreation;
    std::multimap<std::int32_t, const GameRulesCallback*> m_byDue;
};
