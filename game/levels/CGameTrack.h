// CGameTrack: the race's track, the level a race is run on.
//
// So far it holds the names the race's first set-up step hands it: the level's name, the level's folder
// ("[LEVELS]\<level>\", the path the level's files are found under) and the race's name within the
// level. Loading the level, its routes, zones and accessories arrives with the level loading.
//
// Threads: the race's set-up steps (one at a time); read on the game-update thread afterwards.
#pragma once

#include <string>

class CGameTrack {
public:
    CGameTrack() = default;
    CGameTrack(const CGameTrack&) = delete;
    CGameTrack& operator=(const CGameTrack&) = delete;

    // Keeps a copy of the path, then writes "CGameTrack SetLevelPath " and the path to the session log
    // (time-stamped, without the memory figure).
    void SetLevelPath(const char* path);
    const std::string& GetLevelPath() const { return m_levelPath; }
    void SetLevelName(const char* name) { m_levelName = name ? name : ""; }
    const std::string& GetLevelName() const { return m_levelName; }
    void SetRaceName(const char* name) { m_raceName = name ? name : ""; }
    const std::string& GetRaceName() const { return m_raceName; }

private:
    std::string m_levelPath;
    std::string m_levelName;
    std::string m_raceName;
};
