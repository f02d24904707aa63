#include "game/levels/CGameTrack.h"

#include "game/core/IGameApplication.h"

void CGameTrack::SetLevelPath(const char* path) {
    const char* text = path ? path : "";
    m_levelPath = text;
    if (IGameApplication* application = IGameApplication::GetInstance()) {
        application->SessionLog((std::string("CGameTrack SetLevelPath ") + text).c_str(), true, false);
    }
}
