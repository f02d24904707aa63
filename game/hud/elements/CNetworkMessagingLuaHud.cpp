/*
 * Samples the network conditions once per update and shows the first that holds, each branch
 * returning so that lower ones wait. A shown flag per notice limits the property writes to the
 * moment it appears or goes. Hiding is reached only when no condition holds any more, and
 * Initialise must have run before Update does anything.
 */
#include "game/hud/elements/CNetworkMessagingLuaHud.h"

#include "engine/netsync/qv_NetSync.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/players/CGamePlayer.h"
#include "game/race/CGameRace.h"

namespace {

// The code is set before the notice is raised, and the hide flag is cleared last.
void ShowNotice(std::int32_t k, const char* code) {
    if (CZorvProperty* text = Hud_PropertyByKey(HudKey("change_text_network_notification[", k))) text->setString(code);
    if (CZorvProperty* shown = Hud_PropertyByKey(HudKey("network_notification[", k))) shown->setBool(true);
    if (CZorvProperty* hide = Hud_PropertyByKey(HudKey("hide_network_notification[", k))) hide->setBool(false);
}

void HideNotice(std::int32_t k) {
    if (CZorvProperty* hide = Hud_PropertyByKey(HudKey("hide_network_notification[", k))) hide->setBool(true);
    if (CZorvProperty* shown = Hud_PropertyByKey(HudKey("network_notification[", k))) shown->setBool(true);
    if (CZorvProperty* text = Hud_PropertyByKey(HudKey("change_text_network_notification[", k))) text->setBool(false);
}

}  // namespace

CNetworkMessagingLuaHud::CNetworkMessagingLuaHud(ConditionSource source)
    : m_source(source ? std::move(source) : ConditionSource(&ReadConditions)) {}

CNetworkMessagingLuaHud::Conditions CNetworkMessagingLuaHud::ReadConditions() {
    Conditions conditions;
    const CGameRace* race = CGameRace::GetCurrent();
    conditions.networked = race && race->IsInNetworkSession();
    // Outside a network session the other fields keep their defaults and neither clock is read.
    if (!conditions.networked) return conditions;
    conditions.notice = race->GetNetworkNotice() != 0;
    conditions.resyncDone = race->IsResyncDone();
    conditions.lagging = qv_NetSync_IsLagging();
    conditions.frameMs = qv_Time_GetRawFrameDeltaMs();
    return conditions;
}

void CNetworkMessagingLuaHud::Initialise() {
    m_raceNoticeShown = false;
    m_resyncNoticeShown = false;
    m_lagNoticeShown = false;
    m_active = true;
}

void CNetworkMessagingLuaHud::Update(CGamePlayer& player, CPlayerAnnouncer&) {
    if (!m_active || !player.IsLocalHuman() || player.IsAI(true)) return;
    const Conditions now = m_source();
    if (!now.networked) return;
    const std::int32_t k = GamePlayer_GetLocalIndex(&player);
    if (now.notice) {
        if (!m_raceNoticeShown) {
            m_raceNoticeShown = true;
            ShowNotice(k, "2");
        }
        return;
    }
    if (now.resyncDone) {
        if (!m_resyncNoticeShown) {
            m_resyncNoticeShown = true;
            ShowNotice(k, "3");
            // Sets the hold in full, but it starts to run only in updates where no condition
            // holds.
            m_resyncNoticeTimeLeft = kResyncHoldMs;
        }
        return;
    }
    if (now.lagging) {
        if (!m_lagNoticeShown) {
            m_lagNoticeShown = true;
            ShowNotice(k, "1");
        }
        return;
    }
    if (m_resyncNoticeShown) {
        // With steps of 16 ms, 125 updates bring 2000 down to 0 and the next one hides the notice.
        // Race and lag flags still set are dealt with in a later update.
        if (m_resyncNoticeTimeLeft > 0) {
            m_resyncNoticeTimeLeft -= now.frameMs;
        } else {
            HideNotice(k);
            m_resyncNoticeShown = false;
        }
        return;
    }
    if (m_raceNoticeShown || m_lagNoticeShown) {
        HideNotice(k);
        m_raceNoticeShown = false;
        m_lagNoticeShown = false;
    }
}
