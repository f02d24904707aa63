/*
 * Carries a join request through three flags, requested, active and done, one Update at a time.
 * The listener is optional; without one, only the platform's checks decide.
 */
#include "engine/services/qv_PlatformService.h"
#include "engine/services/qv_ServiceListeners.h"

namespace QV::PlatformDependentServices {

void MultiplayerService::Update() {
    if (m_joinRequested) {
        m_joinActive = true;
        m_joinDone = false;
        m_joinRequested = false;
    }
    if (!m_joinActive) return;
    if (m_listener && !m_listener->IsMultiplayerAllowed(this)) {
        m_joinActive = false;
        m_joinDone = false;
        return;
    }
    // Otherwise the request stays active and is tried again next frame.
    if ((!m_listener || m_listener->CanProcessJoin(this)) && CanProcessJoinRequest() && ProcessJoinRequest()) {
        if (m_listener) m_listener->OnJoinProcessed(this);
        m_joinActive = false;
        m_joinDone = true;
    }
}

}  // namespace QV::PlatformDependentServices
