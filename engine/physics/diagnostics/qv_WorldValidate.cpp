// The world validation walk.
#include "engine/physics/diagnostics/qv_WorldValidate.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <vector>

namespace {

// More bodies than a world holds: a list longer than this loops.
constexpr std::size_t kQvValidateBodyLimit = std::size_t{1} << 22;

// Faults can be raised with a null body, for instance in the world's top-level list, so each
// pointer is tested before the name is read.
const char* NameOf(const qvPhysicsObject* body) {
    return (body && body->lump && body->lump->name) ? body->lump->name : "?";
}

bool Dynamic(const qvPhysicsObject* body) { return (body->flags & kQvPhysDynamic) != 0; }

// A body never prepared has no link: a ring of one.
const qvPhysicsObject* NextInRing(const qvPhysicsObject* body) { return body->islandNext ? body->islandNext : body; }

// A walk for one use: its counts and roots are never reset. BodyList must run first, because it
// counts the bodies that bound ActiveTree's loops and the dynamic bodies the tree must match.
// ActiveTree then collects the roots that IslandRings works on.
class WorldWalk {
public:
    explicit WorldWalk(const qvPhysicsWorld* world) : m_world(world) {}

    bool Failed() const { return !m_fault.empty(); }
    const std::string& Fault() const { return m_fault; }

    // Keeps only the first fault, and returns false so that a check can report and leave in one
    // statement.
    bool Fail(const char* rule, const qvPhysicsObject* body) {
        if (m_fault.empty()) m_fault = std::string(rule) + " (body \"" + NameOf(body) + "\")";
        return false;
    }

    // The lumps of one list (the world's, or a body's jointed children) and their children.
    bool BodyList(QV::Lump* const* link, const qvPhysicsObject* parent) {
        // link is the address of the pointer that led to this lump: first the list head, then the
        // previous body's nextLump. The linkToThis test needs that address, not just the lump.
        for (QV::Lump* lump = *link; lump; lump = *link) {
            if (++m_bodies > kQvValidateBodyLimit) return Fail("a body list loops", parent);
            const qvPhysicsObject* body = lump->physicsObject;
            if (!body) return Fail("a lump in a body list has no body", parent);
            if (body->lump != lump) return Fail("a body does not point back at its lump", body);
            // This also stops a list that loops back, since the body met again is reached through
            // a second link and linkToThis can match only one.
            if (body->linkToThis != link) return Fail("linkToThis is not the link that holds the body", body);
            if (body->world != m_world) return Fail("a body in the world's lists names another world", body);
            const QV::Lump* expected_parent = parent ? parent->lump : nullptr;
            if (body->parentLump != expected_parent) return Fail("parentLump is not the body whose list holds it", body);
            if (!ActiveState(body, parent)) return false;
            // The child list is walked before the next sibling, with this body as the parent its
            // members must name.
            if (!BodyList(&body->firstChildLump, body)) return false;
            link = &body->nextLump;
        }
        return true;
    }

    // The active tree from world->active: links agree, and every body in it is dynamic.
    bool ActiveTree() {
        const qvPhysicsObject* previous = nullptr;
        for (const qvPhysicsObject* root = m_world->active; root; root = root->activeNext) {
            // Each body belongs in the tree once, so visiting more than BodyList counted means a
            // loop. In a world of 3 bodies the fourth visit fails.
            if (++m_active > m_bodies) return Fail("the active list holds more bodies than the world (it loops)", root);
            if (root->activePrev != previous) return Fail("a root's activePrev is not the root before it", root);
            if (root->activeParent) return Fail("a body in the root list has an active parent", root);
            if (!Dynamic(root)) return Fail("a root of the active tree lacks the dynamic flag", root);
            if (root->world != m_world) return Fail("a root of the active tree is in another world", root);
            if (!ActiveChildren(root)) return false;
            m_roots.push_back(root);
            previous = root;
        }
        // The links can all agree while a dynamic body is left out; only comparing the totals
        // shows that.
        if (m_active != m_dynamic) return Fail("the active tree does not hold every dynamic body", m_world->active);
        return true;
    }

    // Every root's islandNext is a root, none is named twice (so each ring closes), and one ring's roots
    // share their island number.
    bool IslandRings() {
        // The sorted copy serves the lookups; m_roots keeps its walk order.
        std::vector<const qvPhysicsObject*> roots = m_roots;
        std::sort(roots.begin(), roots.end());
        std::vector<const qvPhysicsObject*> targets;
        targets.reserve(roots.size());
        for (const qvPhysicsObject* root : m_roots) {
            const qvPhysicsObject* next = NextInRing(root);
            if (!std::binary_search(roots.begin(), roots.end(), next)) {
                return Fail("islandNext leads out of the world's roots", root);
            }
            targets.push_back(next);
        }
        std::sort(targets.begin(), targets.end());
        const auto twice = std::adjacent_find(targets.begin(), targets.end());
        // With as many targets as roots, all of them roots and none repeated, each root is entered
        // exactly once, so the links can only form closed rings. For A to B, B to C and C to B,
        // the targets hold B twice and the check fails.
        if (twice != targets.end()) return Fail("two roots name the same islandNext: a ring does not close", *twice);
        for (const qvPhysicsObject* root : m_roots) {
            const qvPhysicsObject* next = NextInRing(root);
            // A ring of one may have any island number. In longer rings each root is compared with
            // its next, which carries one nonzero number all the way round.
            if (next != root && (next->islandNumber != root->islandNumber || root->islandNumber == 0)) {
                return Fail("two roots of one island ring have different island numbers", root);
            }
        }
        return true;
    }

private:
    // Where a body of the lists must be in the active tree.
    bool ActiveState(const qvPhysicsObject* body, const qvPhysicsObject* parent) {
        if (!Dynamic(body)) {
            if (body->activeParent || body->activePrev || m_world->active == body) {
                return Fail("a body without the dynamic flag is in the active tree", body);
            }
            return true;
        }
        ++m_dynamic;
        if (!parent) {
            if (body->activeParent) return Fail("a free dynamic body has an active parent", body);
            // Only the first root may lack activePrev, so a free body without one must be
            // world->active.
            if (!body->activePrev && m_world->active != body) return Fail("a free dynamic body is not a root", body);
        } else if (body->activeParent != parent) {
            return Fail("a jointed dynamic body is not an active child of its parent", body);
        }
        return true;
    }

    bool ActiveChildren(const qvPhysicsObject* body) {
        for (const qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
            // Active children carry no back link to compare, so this count is what ends a looping
            // child list.
            if (++m_active > m_bodies) return Fail("an active child list loops", body);
            if (child->activeParent != body) return Fail("an active child does not name its active parent", child);
            if (child->activePrev) return Fail("an active child has activePrev set", child);
            if (!Dynamic(child)) return Fail("an active child lacks the dynamic flag", child);
            // Ties the active tree to the lump lists: the active parent must also be the body
            // whose lump the child names as parentLump.
            if (!child->parentLump || child->parentLump->physicsObject != body) {
                return Fail("an active child is not a jointed child of its active parent", child);
            }
            if (!ActiveChildren(child)) return false;
        }
        return true;
    }

    const qvPhysicsWorld* m_world;
    std::string m_fault;
    std::size_t m_bodies = 0;
    std::size_t m_dynamic = 0;
    std::size_t m_active = 0;
    std::vector<const qvPhysicsObject*> m_roots;
};

}  // namespace

std::string qv_Physics_FindWorldFault(const qvPhysicsWorld* world, qvWorldValidation what) {
    // No world counts as no fault.
    if (!world) return {};
    WorldWalk walk(world);
    // The chain stops at the first failed stage, so later stages never run on counts or links
    // already found wrong. The result of IslandRings can be dropped because the walk holds the
    // fault text.
    if (walk.BodyList(&world->bodies, nullptr) && walk.ActiveTree() && what == qvWorldValidation::kLinksAndRings) {
        walk.IslandRings();
    }
    return walk.Fault();
}

void qv_Physics_ValidateWorld(const qvPhysicsWorld* world, qvWorldValidation what) {
#if QV_ASSERTS_ENABLED
    // The whole walk runs only in builds with asserts on. The string is a named local because the
    // assert text points into it.
    const std::string fault = qv_Physics_FindWorldFault(world, what);
    QV_ASSERT_TEXT(fault.empty(), fault.c_str());
#else
    (void)world, (void)what;
#endif
}
