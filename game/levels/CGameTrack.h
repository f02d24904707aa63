// CGameTrack: the race's track, the level a race is run on.
//
// So far it holds the names the race's first set-up step hands it: the level's name, the level's folder
// ("[LEVELS]\<level>\", the path the level's files are found under) and the race's name within the
// level; and what the track tool sets on it: the flag man's models on land and in water and his offset,
// and the splash colour of each material (red, green, blue, alpha from 0 to 1; the empty name too).
// Loading the level, its routes, zones and accessories arrives with the level loading.
//
// Threads: the race's set-up steps (one at a time); read on the game-update thread afterwards.
#pragma once

#include <array>
#include <map>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"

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

    void SetFlagManOnLand(const std::string& model) { m_flagManOnLand = model; }
    const std::string& GetFlagManOnLand() const { return m_flagManOnLand; }
    void SetFlagManInWater(const std::string& model) { m_flagManInWater = model; }
    const std::string& GetFlagManInWater() const { return m_flagManInWater; }
    void SetFlagManOffset(const qvV3& offset) { m_flagManOffset = offset; }
    const qvV3& GetFlagManOffset() const { return m_flagManOffset; }

    using SplashColour = std::array<float, 4>;
    void SetSplashColour(const std::string& material, const SplashColour& colour) {
        m_splashColours[material] = colour;
    }
    // The material's splash colour, or null when none was set.
    const SplashColour* FindSplashColour(const std::string& material) const {
        const auto found = m_splashColours.find(material);
        return found == m_splashColours.end() ? nullptr : &found->second;
    }

private:
    std::string m_levelPath;
    std::string m_levelName;
    std::string m_raceName;
    std::string m_flagManOnLand;
    std::string m_flagManInWater;
    qvV3 m_flagManOffset{};
    std::map<std::string, SplashColour> m_splashColours;
};
