// INavigationData: how a walker (a pedestrian or any agent bound to the ground) keeps its place on the
// level's navigation map and moves across it. CNavigationData is the game's implementation.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

struct qvNavPosition;
struct qvNavMap;

class INavigationData {
public:
    virtual ~INavigationData() = default;
    virtual qvNavPosition* GetPlace() = 0;
    virtual qvNavMap* GetMap() = 0;
    virtual void SetRadius(float radius) = 0;
    // Moves to the point across the map (mode: the detail mode of the obstacle test); the move's result
    // goes to result when given. False when the move was refused (the position is then unchanged).
    virtual bool Move(const qvV3& point, int mode, bool testObstacles, int* result) = 0;
    // The move towards the point without taking it; direction (in and out) receives the last edge crossed.
    virtual bool Trace(const qvV3& point, qvV3* direction, int mode, bool testObstacles) = 0;
    // Puts the agent on the map at the point.
    virtual bool Place(const qvV3& point, bool testObstacles) = 0;
    virtual bool GetSurfaceNormal(const qvV3& point, qvV3* normal) = 0;
    virtual const qvV3* GetPosition() const = 0;
    virtual void SetPosition(const qvV3& position) = 0;
    virtual const qvV3* GetHeading() const = 0;
    virtual void SetHeading(float x, float z) = 0;
    virtual void SetHeadingFrom(const qvV3& heading) = 0;
    virtual float GetGroundHeight() const = 0;
    virtual std::uint32_t GetRegionFlags() const = 0;
    // Stores the mask (0 while avoidance is ignored) and returns what was stored.
    virtual std::uint32_t SetAvoidMask(std::uint32_t mask) = 0;
    virtual float GetDirection() const = 0;
    virtual void SetIgnoreAvoidance(bool ignore) = 0;
    virtual void Invalidate() = 0;
    // Gives the place's cached nodes (its triangle's edges and the obstacles met there) back to the map's
    // node pools and forgets the place: the next move or placement finds it again from the position.
    virtual void Reset() = 0;
    virtual bool IsValid() const = 0;
};
