// The dynamics controller's validation walk.
#include "engine/dyncontroller/qv_DynControllerValidate.h"

#include "engine/dyncontroller/qv_DynControllerState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

namespace {
using namespace qv_dyncontroller_internal;

// More records than a pool holds: a list this long loops.
constexpr long kQvControllerWalkLimit = 1L << 24;

// Checks the controller's lists against their own links and counts what it meets. Classes,
// FlushPoints and Dependencies each return false at the first broken rule, and Pools then compares
// the counts with the memory pools. The counts build up in the members, so one object serves one
// walk, and Pools means something only after the three list walks have all succeeded.
class ControllerWalk {
public:
    const std::string& Fault() const { return m_fault; }

    // Keeps the first rule broken and ignores later ones. It returns false so that a check can
    // record its fault and leave in one statement.
    bool Fail(const char* rule) {
        if (m_fault.empty()) m_fault = rule;
        return false;
    }

    // Takes the address of the head pointer, not the first record, because a record's back holds
    // the address of the pointer that leads to it. The first root's back must be the address of
    // rootClasses, the second's the address of the first one's next_sibling. parent is null for
    // the root list.
    bool Classes(qvDynControllerClass* const* head, const qvDynControllerClass* parent) {
        qvDynControllerClass* const* link = head;
        for (const qvDynControllerClass* cls = *head; cls; cls = cls->next_sibling) {
            if (!Count()) return false;
            if (cls->back != link) return Fail("a class's back link is not the link that holds it");
            if (cls->parent != parent) return Fail("a derived class does not name the class whose list holds it");
            // A root must be its own base, and a derived class must have its parent's. Checked
            // level by level, this means a whole tree shares its root as base.
            if (parent ? cls->base != parent->base : cls->base != cls) return Fail("a class does not share its root's base");
            // The address of first_derived is passed on because the first derived class's back
            // must equal it.
            if (!Elements(cls) || !Classes(&cls->first_derived, cls)) return false;
            link = &cls->next_sibling;
        }
        return true;
    }

    bool FlushPoints(qvDynFlushPoint* const* head) {
        qvDynFlushPoint* const* link = head;
        for (const qvDynFlushPoint* point = *head; point; point = point->next) {
            if (!Count()) return false;
            if (point->back != link) return Fail("a flush point's back link is not the link that holds it");
            ++m_flushPoints;
            // Events hang from their point in a list of their own, so the link check starts afresh
            // at each point's head.
            qvDynFlushEvent* const* event_link = &point->events;
            for (const qvDynFlushEvent* event = point->events; event; event = event->next) {
                if (!Count()) return false;
                if (event->back != event_link) return Fail("a flush event's back link is not the link that holds it");
                if (event->point != point) return Fail("a flush event does not name its flush point");
                ++m_flushEvents;
                event_link = &event->next;
            }
            link = &point->next;
        }
        return true;
    }

    // Each dependency must have a target node, while an influencer node may be absent. It
    // therefore accounts for one or two nodes: three dependencies, one of them with an influencer
    // node, make four.
    bool Dependencies(qvDynDependency* const* head) {
        qvDynDependency* const* link = head;
        for (const qvDynDependency* d = *head; d; d = d->next) {
            if (!Count()) return false;
            if (d->back != link) return Fail("a dependency's back link is not the link that holds it");
            if (!d->target_node || d->target_node->dependency != d) return Fail("a dependency's target node does not name it");
            ++m_dependencies;
            ++m_nodes;
            if (d->influencer_node) {
                if (d->influencer_node->dependency != d) return Fail("a dependency's influencer node does not name it");
                ++m_nodes;
            }
            link = &d->next;
        }
        return true;
    }

    // A difference in either direction is a fault.
    bool Pools() {
        // The qualified name is needed because this method's own name hides the type inside the
        // class.
        const qv_dyncontroller_internal::Pools& pools = ControllerPools();
        const struct {
            int pool;
            long held;
            const char* rule;
        } counts[] = {
            {pools.element, m_elements, "the element pool has records in use that no class holds"},
            {pools.request, m_requests, "the request pool has records in use that no element holds"},
            {pools.lock, m_locks, "the lock pool has records in use that no element holds"},
            {pools.flush_point, m_flushPoints, "the flush point pool has records in use that no list holds"},
            {pools.flush_event, m_flushEvents, "the flush event pool has records in use that no flush point holds"},
            {pools.dependency, m_dependencies, "the dependency pool has records in use that no list holds"},
            {pools.node, m_nodes, "the dependency node pool has records in use that no dependency names"},
        };
        for (const auto& c : counts) {
            // A pool number of 0 is skipped, so nothing is asked of a pool that has no number.
            if (c.pool && qv_MemPool_GetInUse(c.pool) != c.held) return Fail(c.rule);
        }
        return true;
    }

private:
    // One total runs across all the lists, nested ones included, and is not reset between them.
    // 16777216 records pass and the next one fails, which bounds the walk.
    bool Count() { return ++m_walked <= kQvControllerWalkLimit || Fail("a controller list loops"); }

    bool Elements(const qvDynControllerClass* cls) {
        qvDynElement* const* link = &cls->elements;
        for (const qvDynElement* element = cls->elements; element; element = element->next) {
            if (!Count()) return false;
            if (element->back != link) return Fail("an element's back link is not the link that holds it");
            if (element->cls != cls) return Fail("an element does not name the class whose list holds it");
            // The holder's word must lead back to this same record. A null holder fails too, since
            // ElementOf then gives null.
            if (ElementOf(element->holder) != element) return Fail("an element's holder does not point back at it");
            ++m_elements;
            for (int i = 0; i < kQvDynAttributes; ++i) {
                // A record is counted whether or not its requested bit is set, since it occupies
                // the pool either way. The rule below works in one direction: a bit needs a
                // record, but a record without its bit is accepted.
                if (element->requests[i]) ++m_requests;
                if ((element->requested & Bit(i)) && !element->requests[i]) {
                    return Fail("an element has an index requested without a request record");
                }
            }
            qvDynAttributeLock* const* lock_link = &element->locks;
            for (const qvDynAttributeLock* lock = element->locks; lock; lock = lock->next) {
                if (!Count()) return false;
                if (lock->back != lock_link) return Fail("a lock's back link is not the link that holds it");
                ++m_locks;
                lock_link = &lock->next;
            }
            link = &element->next;
        }
        return true;
    }

    std::string m_fault;
    long m_walked = 0;
    long m_elements = 0, m_requests = 0, m_locks = 0, m_flushPoints = 0, m_flushEvents = 0, m_dependencies = 0,
         m_nodes = 0;
};

}  // namespace

// Gives the first broken rule, or an empty string when none is found or the controller is not set
// up.
std::string qv_DynController_FindFault() {
    qvDynControllerState& state = ControllerState();
    if (!state.setUp) return {};
    ControllerWalk walk;
    // The && chain stops at the first failure, which keeps Pools from comparing half-finished
    // counts and reporting a false leak.
    if (walk.Classes(&state.rootClasses, nullptr) && walk.FlushPoints(&state.flushPoints) &&
        walk.Dependencies(&state.dependencies)) {
        // The result can be dropped because a failure is already stored for Fault.
        walk.Pools();
    }
    return walk.Fault();
}

void qv_DynController_Validate() {
#if QV_ASSERTS_ENABLED
    // The string is held in a local so that the pointer from c_str() stays valid while the
    // assertion uses it. With assertions disabled the walk is not made at all.
    const std::string fault = qv_DynController_FindFault();
    QV_ASSERT_TEXT(fault.empty(), fault.c_str());
#endif
}
