// CLevelNavMap: the level's navigation map and its holder's duties. The level reads the cached map file
// and loads (or builds) the map while it loads, registers its accessories as dynamic obstacles, runs the
// obstacle updates every step and serves the debug commands that colour regions and joins.
//
// Life: made with the level; ReadFile, Load and RegisterObstacles during level loading (in that order),
// Update every step, destruction with the level (before the level's lumps go: the display models hang
// under them).
//
// Threads: the game thread.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace QV {
class Lump;
}
struct qvNavMap;
struct qvNavBuildParams;

class CLevelNavMap {
public:
    // The debug display requests Update serves.
    enum RequestKind : std::uint8_t { kShowMode = 0, kJoinType = 1 };
    struct Request {
        std::uint8_t kind;
        std::int32_t value;
    };
    // What the level shows of the map after loading it.
    static constexpr std::int32_t kDisplayVisualisation = 1;
    static constexpr std::int32_t kDisplayBounding = 2;
    // The message of every debug command made without a map.
    static constexpr const char* kNoMapMessage = "ERROR: No NavMap data present";

    // displaySwitch: the map was asked for with its debug display (the whole-map model is built with it).
    CLevelNavMap(bool displaySwitch, std::int32_t displayKind);
    ~CLevelNavMap();
    // Whether the map was asked for with its debug display (the level's navigation debug switch).
    bool IsDisplaySwitchOn() const { return m_displaySwitch != 0; }
    CLevelNavMap(const CLevelNavMap&) = delete;
    CLevelNavMap& operator=(const CLevelNavMap&) = delete;

    // The parameters the game builds its maps with.
    static const qvNavBuildParams& GetBuildParams();

    // Drops earlier data; keeps the file's bytes when it holds more than 3 (a missing file keeps none).
    void ReadFile(const char* path);
    // Loads the map of the scene from the level's folder (the level path cut before its last "\"), with the
    // data read beforehand when there is some; the display kind's display becomes the scene's first child.
    void Load(QV::Lump* sceneLump, const char* levelPath);
    // Remembers the world lump and registers every qualifying accessory of its hierarchy as an obstacle.
    void RegisterObstacles(QV::Lump* worldLump);
    // Serves the queued display requests, then applies the obstacle queues.
    void Update();
    // Destroys the map and the display lump (the race's objects are cleared); file data and requests stay.
    void Clear();
    // Queues a debug display request for the next Update.
    void QueueRequest(RequestKind kind, std::int32_t value);
    // The debug commands at a point (the region under it found by height).
    void ShowModeAt(std::int32_t mode, const qvV3& point);
    void SelectRegionAt(const qvV3& point);
    void JoinTypeAt(std::int32_t value, const qvV3& point);
    // The region under the point nearest in height, -1 when none.
    int RegionAt(const qvV3& point) const;

    qvNavMap* GetMap() const { return m_map; }
    QV::Lump* GetDisplayLump() const { return m_displayLump; }
    QV::Lump* GetWorldRoot() const { return m_worldRoot; }
    bool HasFileData() const { return m_hasFileData; }
    const std::vector<std::uint8_t>& GetFileData() const { return m_fileData; }
    const std::vector<Request>& GetRequests() const { return m_requests; }

private:
    bool HasMap() const;

    std::vector<Request> m_requests;
    std::uint32_t m_displaySwitch;
    qvNavMap* m_map = nullptr;
    // A new level's map is made by the race's set-up jobs while the main thread may still update the last
    // one's obstacles: making, clearing and updating the map take turns.
    std::mutex m_mapLock;
    QV::Lump* m_displayLump = nullptr;
    std::vector<std::uint8_t> m_fileData;
    bool m_hasFileData = false;
    std::int32_t m_displayKind;
    QV::Lump* m_worldRoot = nullptr;  // the game's navigation world root (the accessories' hierarchy)
};
