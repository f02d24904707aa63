// CNavigationData: an agent's place on the level's navigation map (a qvNavPosition), its position and
// heading, and moves traced across the map's triangles (qv_Nav_Move).
//
// The position's Y follows the ground: every accepted move or placement sets it to the height of the
// place's triangle plane under the new X and Z.
//
// Threads: the thread that updates the agent (the pedestrian jobs); a place is never shared.
#pragma once

#include "engine/navigation/qv_NavNodes.h"
#include "game/ai/navigation/INavigationData.h"

namespace QV {
class Lump;
}

class CNavigationData : public INavigationData {
public:
    // Position from the owner lump's translation, heading from its Z axis; the place is not yet located.
    CNavigationData(qvNavMap* map, QV::Lump* owner);
    ~CNavigationData() override;
    CNavigationData(const CNavigationData&) = delete;
    CNavigationData& operator=(const CNavigationData&) = delete;

    qvNavPosition* GetPlace() override { return &m_place; }
    qvNavMap* GetMap() override { return m_map; }
    void SetRadius(float radius) override { m_radius = radius; }
    bool Move(const qvV3& point, int mode, bool testObstacles, int* result) override;
    bool Trace(const qvV3& point, qvV3* direction, int mode, bool testObstacles) override;
    bool Place(const qvV3& point, bool testObstacles) override;
    bool GetSurfaceNormal(const qvV3& point, qvV3* normal) override;
    const qvV3* GetPosition() const override { return &m_position; }
    void SetPosition(const qvV3& position) override { m_position = position; }
    const qvV3* GetHeading() const override { return &m_heading; }
    void SetHeading(float x, float z) override { m_heading = {x, 0.0f, z}; }
    void SetHeadingFrom(const qvV3& heading) override { SetHeading(heading.x, heading.z); }
    float GetGroundHeight() const override;
    std::uint32_t GetRegionFlags() const override;
    std::uint32_t SetAvoidMask(std::uint32_t mask) override;
    float GetDirection() const override { return m_place.direction; }
    void SetIgnoreAvoidance(bool ignore) override { m_ignoreAvoidance = ignore; }
    void Invalidate() override { m_place.valid = 0; }
    void Reset() override;
    bool IsValid() const override { return m_place.valid != 0; }

private:
    // Step 1 of a move: 0 for a valid place and a horizontal step below the shortest move, else qv_Nav_Move.
    int MoveBy(const qvV3& displacement, int mode, bool testObstacles, qvNavMoveResult* result, qvNavMoveInfo* info);
    // Takes the move result's indices into the place and refreshes it.
    void TakeResult(const qvNavMoveResult& result);
    void FollowGround(const qvV3& point);

    float m_radius = 0.0f;
    qvNavMap* m_map;
    qvNavPosition m_place;
    qvV3 m_position;
    QV::Lump* m_owner;
    qvV3 m_heading;
    bool m_ignoreAvoidance = false;
};
