/*
 * Keeps one list of riders per link of the route graph and searches those lists for the closest
 * rider in front of another. The lists run through the riders' own records, so a record can be on
 * one list at a time, and a rider changing segment is unregistered from the old one before it is
 * registered on the new. Positions are not stored: a search reads them from the riders' lumps, so
 * list order says nothing about who is in front.
 */
#include "game/peds/animation/PedCycleRoute.h"

#include "engine/content/lump/qv_Lump.h"

namespace {

qvV3 WorldPosition(const QV::Lump* lump) {
    qvM34 world;
    lump->GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

// Signed length of the point's offset along direction, negative behind origin; it is a true
// distance only when direction has unit length.
float Along(const qvV3& point, const qvV3& origin, const qvV3& direction) {
    return (point.x - origin.x) * direction.x + (point.y - origin.y) * direction.y + (point.z - origin.z) * direction.z;
}

}  // namespace

CPedCycleRoute::CPedCycleRoute(const AINodeGraph* graph) : m_graph(graph), m_lists(graph ? graph->links.size() : 0) {}

CPedCycleRoute::Ends* CPedCycleRoute::ListOf(const AILink* segment) {
    return const_cast<Ends*>(static_cast<const CPedCycleRoute*>(this)->ListOf(segment));
}

// The list index is the link's offset in the graph's link array, so links must be neither added
// nor moved once the constructor has sized m_lists.
const CPedCycleRoute::Ends* CPedCycleRoute::ListOf(const AILink* segment) const {
    if (!m_graph || !segment || m_graph->links.empty()) return nullptr;
    const AILink* first = m_graph->links.data();
    if (segment < first || segment >= first + m_graph->links.size()) return nullptr;
    return &m_lists[static_cast<std::size_t>(segment - first)];
}

void CPedCycleRoute::RegisterRider(PedRiderRecord& record, const AILink* segment) {
    Ends* list = ListOf(segment);
    if (!list) return;
    record.previous = list->tail;
    record.next = nullptr;
    if (list->tail) {
        list->tail->next = &record;
    } else {
        list->head = &record;
    }
    list->tail = &record;
}

// The segment must be the one the record was registered on, because its list is where head and
// tail are mended.
void CPedCycleRoute::UnregisterRider(PedRiderRecord& record, const AILink* segment) {
    Ends* list = ListOf(segment);
    if (!list) return;
    if (record.previous) {
        record.previous->next = record.next;
    } else if (list->head == &record) {
        list->head = record.next;
    }
    if (record.next) {
        record.next->previous = record.previous;
    } else if (list->tail == &record) {
        list->tail = record.previous;
    }
    // With both links cleared, unregistering the record again changes nothing.
    record.previous = nullptr;
    record.next = nullptr;
}

// Of riders equally far ahead the first registered wins, and *distance is left untouched when none
// is found.
PedRiderRecord* CPedCycleRoute::NearestAhead(const AILink* segment, const PedRiderRecord* asker, const qvV3& origin,
                                             const qvV3& direction, float limit, float* distance) const {
    const Ends* list = ListOf(segment);
    if (!list) return nullptr;
    PedRiderRecord* best = nullptr;
    float bestDistance = limit;
    for (PedRiderRecord* at = list->head; at; at = at->next) {
        if (at == asker || !at->lump || (at->lump->flags & kQvRiderIgnoredLumpFlag)) continue;
        const float ahead = Along(WorldPosition(at->lump), origin, direction);
        // A rider level with the asker is beside it, not ahead.
        if (ahead > 0.0f && ahead < bestDistance) {
            best = at;
            bestDistance = ahead;
        }
    }
    if (best && distance) *distance = bestDistance;
    return best;
}

// With limit 4.5 and the far end 3 ahead, the next segment is searched from that end for 1.5; a
// rider 1 beyond it is reported at 4.
PedRiderRecord* CPedCycleRoute::FindRiderAhead(float limit, const PedRiderRecord& asker, AILinkStep position,
                                               float* distance) const {
    if (!position.link || !asker.lump) return nullptr;
    const AILink* segment = position.link;
    const qvV3 direction = position.forward ? segment->direction
                                            : qvV3{-segment->direction.x, -segment->direction.y, -segment->direction.z};
    const qvV3 from = WorldPosition(asker.lump);
    if (PedRiderRecord* found = NearestAhead(segment, &asker, from, direction, limit, distance)) return found;

    const AINode* farEnd = position.forward ? segment->to : segment->from;
    if (!farEnd) return nullptr;
    float toEnd = Along(farEnd->position, from, direction);
    // For an asker already past the end, a negative value would stretch the search on the next
    // segment beyond limit.
    if (toEnd < 0.0f) toEnd = 0.0f;
    if (toEnd > limit) return nullptr;
    const AILinkStep next = AINodeGraph_StepLink(m_graph, position);
    if (next.link == segment) return nullptr;  // a dead end turns back onto the same segment
    const qvV3 nextDirection =
        next.forward ? next.link->direction : qvV3{-next.link->direction.x, -next.link->direction.y, -next.link->direction.z};
    float beyond = 0.0f;
    PedRiderRecord* found = NearestAhead(next.link, &asker, farEnd->position, nextDirection, limit - toEnd, &beyond);
    if (found && distance) *distance = toEnd + beyond;
    return found;
}

std::vector<const PedRiderRecord*> CPedCycleRoute::RidersOn(const AILink* segment) const {
    std::vector<const PedRiderRecord*> riders;
    if (const Ends* list = ListOf(segment)) {
        for (const PedRiderRecord* at = list->head; at; at = at->next) riders.push_back(at);
    }
    return riders;
}
