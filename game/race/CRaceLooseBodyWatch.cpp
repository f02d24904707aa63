#include "game/race/CRaceLooseBodyWatch.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"

namespace {

// The contacts that push a body: the level, another body, and the rows that keep bodies apart. A joint
// row pulls one piece of a rag-doll by another and moves the whole nowhere.
constexpr std::uint8_t kPushingContacts = kQvContactLevel | kQvContactBody | kQvContactProximity;
// A body that has moved this far from where it was first seen is a loose body of the race.
constexpr float kMovedMetres = 0.5f;
// The cars' path keeps a point every metre a car drove.
constexpr float kPathSpacing = 1.0f;

qvV3 PositionOf(const qvPhysicsObject& body) {
    return {body.worldMatrix.m[3][0], body.worldMatrix.m[3][1], body.worldMatrix.m[3][2]};
}

float LooseBodyDistanceSquared(const qvV3& a, const qvV3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

void CRaceLooseBodyWatch::VisitBody(QV::Lump* lump, void* user) {
    auto* watch = static_cast<std::pair<CRaceLooseBodyWatch*, std::int32_t>*>(user);
    watch->first->Watch(lump, watch->second);
}

void CRaceLooseBodyWatch::OnStep(const std::vector<const qvPhysicsObject*>& carBodies, std::int32_t stepMs) {
    m_carBodies = &carBodies;
    std::pair<CRaceLooseBodyWatch*, std::int32_t> visit{this, stepMs};
    qv_Physics_ForEachBody(&VisitBody, &visit, 0);
    m_carBodies = nullptr;
}

void CRaceLooseBodyWatch::Watch(QV::Lump* lump, std::int32_t stepMs) {
    const qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body || std::find(m_carBodies->begin(), m_carBodies->end(), body) != m_carBodies->end()) return;
    const qvV3 at = PositionOf(*body);
    auto [it, first] = m_bodies.try_emplace(lump);
    Watched& watched = it->second;
    if (first) {
        watched.name = lump->GetName() ? lump->GetName() : "?";
        watched.first = watched.last = at;
    }
    watched.outOfWorld = (lump->poolFlags & kQvLumpOutOfWorld) != 0;
    if (watched.outOfWorld) {
        watched.risingMs = 0;
        return;
    }
    // A body lent anew (or a lump seen again after sleeping) starts its climb afresh.
    const bool climbs = !first && watched.body == body && !body->frozen && at.y > watched.last.y &&
                        (body->contactBits & kPushingContacts) == 0;
    watched.risingMs = climbs ? watched.risingMs + stepMs : 0;
    if (watched.risingMs > m_longestRiseMs) {
        m_longestRiseMs = watched.risingMs;
        m_longestRiseBody = watched.name;
    }
    watched.body = body;
    watched.last = at;
    if (LooseBodyDistanceSquared(at, watched.first) > kMovedMetres * kMovedMetres) watched.moved = true;
}

void CRaceLooseBodyWatch::AddCarPosition(std::size_t car, const qvV3& at) {
    if (car >= m_lastPathPoint.size()) {
        m_lastPathPoint.resize(car + 1);
        m_hasPathPoint.resize(car + 1, false);
    }
    if (m_hasPathPoint[car] && LooseBodyDistanceSquared(at, m_lastPathPoint[car]) < kPathSpacing * kPathSpacing) return;
    m_hasPathPoint[car] = true;
    m_lastPathPoint[car] = at;
    m_path.push_back(at);
}

CRaceLooseBodyWatch::Summary CRaceLooseBodyWatch::Summarise() const {
    Summary summary;
    summary.longestRiseMs = m_longestRiseMs;
    summary.longestRiseBody = m_longestRiseBody;
    // Map order is an address order: the bodies are visited by name, so that ties go the same way in every run.
    std::vector<const Watched*> moved;
    for (const auto& [lump, watched] : m_bodies) {
        if (watched.moved && !watched.outOfWorld) moved.push_back(&watched);
    }
    std::sort(moved.begin(), moved.end(), [](const Watched* a, const Watched* b) {
        return a->name != b->name
                   ? a->name < b->name
                   : std::tie(a->last.x, a->last.y, a->last.z) < std::tie(b->last.x, b->last.y, b->last.z);
    });
    summary.moved = static_cast<int>(moved.size());
    if (m_path.empty()) return summary;
    for (const Watched* watched : moved) {
        // The nearest point of the path across the ground, and the body's height over it.
        const qvV3& at = watched->last;
        float nearest = -1.0f;
        float above = 0.0f;
        for (const qvV3& point : m_path) {
            const float dx = at.x - point.x, dz = at.z - point.z;
            const float across = dx * dx + dz * dz;
            if (nearest < 0.0f || across < nearest) {
                nearest = across;
                above = at.y - point.y;
            }
        }
        const float across = std::sqrt(nearest);
        if (summary.farthestBody.empty() || across > summary.farthestAcross) {
            summary.farthestAcross = across;
            summary.farthestBody = watched->name;
        }
        if (summary.highestBody.empty() || above > summary.highestAbove) {
            summary.highestAbove = above;
            summary.highestBody = watched->name;
        }
    }
    return summary;
}
