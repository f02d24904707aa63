// CRaceLooseBodyWatch: what the race's loose bodies did, for the results of a run nobody watches (a
// benchmark, a scripted run, a test). Loose bodies are the physics bodies that are not the race's cars:
// pedestrians, their limbs and gibs, drivers thrown out of their seats, accessories knocked over.
//
// Two things are watched:
//   - rises without a push: a body that climbs step after step while nothing touches it (no level, body or
//     proximity contact; the joints of a rag-doll pull its pieces about but push the whole nowhere). Under
//     gravity such a climb lasts as long as the upward speed it was given: 10 m/s up is about a second. A
//     body out of the air's reach climbs on at its launch speed for good.
//   - where the bodies that moved lie at the end: how far across from the nearest point the cars drove
//     over (their path, sampled every metre), and how far above that point.
//
// Owned by the race's progress log, fed from its step (game-update thread only); it reads the bodies, it
// never changes them.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}
struct qvPhysicsObject;

class CRaceLooseBodyWatch {
public:
    // What the watch found: the bodies that moved, the longest rise without a push and the body that made
    // it, and at the end the farthest of the moved bodies across from the cars' path and the highest above
    // it (names empty when there was none).
    struct Summary {
        int moved = 0;
        std::int32_t longestRiseMs = 0;
        std::string longestRiseBody;
        float farthestAcross = 0.0f;
        std::string farthestBody;
        float highestAbove = 0.0f;
        std::string highestBody;
    };

    // Once per mechanics step: every body of the physics worlds but the cars' (given), each step stepMs long.
    void OnStep(const std::vector<const qvPhysicsObject*>& carBodies, std::int32_t stepMs);
    // A car's position this step (the cars are told apart by the index given); extends the cars' path.
    void AddCarPosition(std::size_t car, const qvV3& at);
    // The summary, with the end positions of the bodies as they are now.
    Summary Summarise() const;

private:
    // A lump whose body was seen; its name and places are copies (the lump may go before the summary).
    struct Watched {
        const qvPhysicsObject* body = nullptr;  // the body the lump has now (a pool lends another later)
        std::string name;
        qvV3 first{};               // where the lump's body was first seen
        qvV3 last{};                // where it was last seen
        bool moved = false;         // more than kMovedMetres from the first place since
        bool outOfWorld = false;    // parked below the world when last seen
        std::int32_t risingMs = 0;  // how long it has climbed without a push
    };
    // Adds the body of one lump of a physics world.
    void Watch(QV::Lump* lump, std::int32_t stepMs);
    static void VisitBody(QV::Lump* lump, void* user);

    std::unordered_map<const QV::Lump*, Watched> m_bodies;
    const std::vector<const qvPhysicsObject*>* m_carBodies = nullptr;  // during OnStep only
    std::int32_t m_longestRiseMs = 0;
    std::string m_longestRiseBody;
    std::vector<qvV3> m_path;           // the cars' positions, a metre or more apart for each car
    std::vector<qvV3> m_lastPathPoint;  // per car
    std::vector<bool> m_hasPathPoint;
};
