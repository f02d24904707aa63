// CPedCycleRoute: who rides where on the level's cycle route. Each route segment (a link of the cycle
// route's node graph) keeps the riders registered on it in a list linked both ways through the riders'
// own records, so registering, unregistering and walking a segment never allocate. The ped manager owns
// the register with its cycle route; the cycling ride registers its rider on the segment it rides and asks
// for the rider ahead so as not to ride into it.
//
// Threads: the race update (the ped update); no locks.
#pragma once

#include <cstdint>
#include <vector>

#include "game/ai/route/AINodeGraph.h"

namespace QV {
class Lump;
}

// A rider's entry in a segment's list; the rider owns it and unregisters it before it goes.
struct PedRiderRecord {
    QV::Lump* lump = nullptr;  // the rider's body lump
    PedRiderRecord* previous = nullptr;
    PedRiderRecord* next = nullptr;
};

// The lump flag of riders the look-ahead passes over.
inline constexpr std::uint32_t kQvRiderIgnoredLumpFlag = 0x200;

class CPedCycleRoute {
public:
    // One empty list per segment of the graph (not owned; it outlives the register).
    explicit CPedCycleRoute(const AINodeGraph* graph);
    CPedCycleRoute(const CPedCycleRoute&) = delete;
    CPedCycleRoute& operator=(const CPedCycleRoute&) = delete;

    // Appends the record at the tail of the segment's list (a segment not of the graph is ignored).
    void RegisterRider(PedRiderRecord& record, const AILink* segment);
    // Unlinks the record from the segment's list.
    void UnregisterRider(PedRiderRecord& record, const AILink* segment);
    // The nearest rider ahead of the asker on its segment (the segment's direction, reversed when the
    // step is not forward), strictly ahead and nearer than limit; when the segment has none, the same on
    // the one following segment within what the limit leaves beyond the segment's far end. Null when none;
    // else *distance (when given) receives how far ahead it is.
    PedRiderRecord* FindRiderAhead(float limit, const PedRiderRecord& asker, AILinkStep position, float* distance) const;

    // The riders of a segment, head first (tests and debug views).
    std::vector<const PedRiderRecord*> RidersOn(const AILink* segment) const;

private:
    struct Ends {
        PedRiderRecord* head = nullptr;
        PedRiderRecord* tail = nullptr;
    };
    Ends* ListOf(const AILink* segment);
    const Ends* ListOf(const AILink* segment) const;
    // The nearest rider on the segment whose projection beyond origin along direction lies in (0, limit).
    PedRiderRecord* NearestAhead(const AILink* segment, const PedRiderRecord* asker, const qvV3& origin,
                                 const qvV3& direction, float limit, float* distance) const;

    const AINodeGraph* m_graph;
    std::vector<Ends> m_lists;  // by link index
};
