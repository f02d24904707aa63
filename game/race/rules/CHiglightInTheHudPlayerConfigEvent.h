// CHiglightInTheHudPlayerConfigEvent: the undo record of a HUD highlight that the rules script moved from
// one player to another ("highlight_in_the_hud"). The move is filed in the dynamics history at the
// mechanics time it was made; a rewind past that time applies the event, which moves the highlight back:
// the UI property of the name (when there is one) takes the first player's short name again, the second
// player's vehicle lump leaves the special objects and the first player's joins them with the type (unless
// the lump is null or the type is -1 or 6). The history releases (deletes) the event once it is applied
// or dropped.
//
// The players are kept by id and found again when the event is applied (a player deleted meanwhile has
// no name and no lump to give). The event belongs to the rules that made it: their end takes their events
// out of the history (GetOwner).
//
// Threads: made on the race update; applied by the rewind, on the same thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/dynamics/history/qv_DynConfigEvent.h"

class CGameRules;

class CHiglightInTheHudPlayerConfigEvent : public qvIDynConfigEvent {
public:
    CHiglightInTheHudPlayerConfigEvent(CGameRules& rules, std::int32_t firstPlayer, std::int32_t secondPlayer,
                                       std::string name, std::int32_t highlight);
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_rules; }

    std::int32_t GetFirstPlayer() const { return m_firstPlayer; }
    std::int32_t GetSecondPlayer() const { return m_secondPlayer; }
    const std::string& GetName() const { return m_name; }
    std::int32_t GetHighlight() const { return m_highlight; }

private:
    CGameRules* m_rules;  // not owned; it takes this out of the history before it goes
    std::int32_t m_firstPlayer;
    std::int32_t m_secondPlayer;
    std::string m_name;
    std::int32_t m_highlight;
};
