/*
 * Lays islands and sibling chains out as one flat list, then runs pair tests, the velocity reset
 * and the text dump over it. The list is threaded through the bodies' own candidateNext links, so
 * each flattening overwrites the chain those bodies were in, and two flattened lists that share
 * bodies cannot be used together. Start poses come from worldMatrix, end poses from targetMatrix
 * where a body has one. The ring check, the touching count and the two-hierarchy test do not
 * flatten; they follow the live links instead.
 */
#include "engine/physics/diagnostics/qv_IslandDiagnostics.h"

#include <cmath>
#include <cstdio>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/maths/forms/qv_FormPair.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/collision/qv_OverlapQueries.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_WorldCollide.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Log.h"

namespace {

// Links the ring check follows before it reports the ring; flattening tolerates a hundred times as
// many, 10000, before it cuts the chain.
constexpr int kQvIslandRingLimit = 100;

// The next body of a depth-first walk that never leaves root's subtree (null at the end).
qvPhysicsObject* QvIslandNextInSubtree(qvPhysicsObject* root, qvPhysicsObject* body) {
    if (body->activeFirstChild) return body->activeFirstChild;
    // Climbs until an ancestor has a next sibling, but stops at root before reading root's own
    // activeNext, so the walk cannot run into a neighbouring hierarchy. With children A and B
    // under root, and C under A, the order is A, C, B, null.
    for (qvPhysicsObject* at = body; at && at != root; at = at->activeParent) {
        if (at->activeNext) return at->activeNext;
    }
    return nullptr;
}

// Without a targetMatrix the body counts as staying put: its end pose is its start pose.
const qvM34& QvIslandEndPose(const qvPhysicsObject* body) {
    return body->targetMatrix ? *body->targetMatrix : body->worldMatrix;
}

bool QvIslandTouch(const qvPhysicsObject* a, const qvM34& pose_a, const qvPhysicsObject* b, const qvM34& pose_b) {
    return a->shape && b->shape && qv_Shape_Intersects(*a->shape, *b->shape, &pose_a, &pose_b);
}

// The pair filters of the sibling checks: true when the pair is not looked at.
bool QvIslandSkipPair(const qvPhysicsObject* p, const qvPhysicsObject* q) {
    if (p->activeParent == q || q->activeParent == p) return true;
    // Word 0 of each body is tested against word 1 of the other, so a match in one direction is
    // enough. Masks {1, 2} and {2, 0} share bit 2 that way and the pair is skipped.
    if ((q->groupMasks[0] & p->groupMasks[1]) || (q->groupMasks[1] & p->groupMasks[0])) return true;
    return (p->stateFlags & kQvStateNoCollide) || (q->stateFlags & kQvStateNoCollide);
}

bool QvIslandSiblingsOfNoContactParent(const qvPhysicsObject* p, const qvPhysicsObject* q) {
    // Two roots both have a null activeParent; the first test keeps them from passing as children
    // of one parent.
    return p->activeParent && p->activeParent == q->activeParent &&
           (p->activeParent->stateFlags & kQvStateNoSubBodyContacts);
}

// Tries each unordered pair once, because q starts after p: three bodies give 1-2, 1-3 and 2-3.
// The test must not flatten anything, since that would rewrite the links being walked. An empty or
// single-body chain gives false.
template <typename Test>
bool QvIslandAnyPair(qvPhysicsObject* first, const Test& test) {
    for (qvPhysicsObject* p = first; p; p = p->candidateNext) {
        for (qvPhysicsObject* q = p->candidateNext; q; q = q->candidateNext) {
            if (test(p, q)) return true;
        }
    }
    return false;
}

void QvIslandAppendRows(std::string& out, const qvM34& m) {
    char line[128];
    for (const auto& row : m.m) {
        std::snprintf(line, sizeof line, "%g,%g,%g\n", row[0], row[1], row[2]);
        out += line;
    }
}

void QvIslandAppendBody(std::string& out, const qvPhysicsObject* body) {
    out += "[object]\n<shape>\n";
    if (!body->shape) {
        out += "(no_shape)\r\n";
    } else if (auto write = qv_Physics_GetDynamicsServices().writeShapeText) {
        write(body->shape, &out);
    }
    out += "<start_pos>\n";
    QvIslandAppendRows(out, body->worldMatrix);
    out += "<end_pos>\n";
    QvIslandAppendRows(out, QvIslandEndPose(body));
}

}  // namespace

// ---- Flattening ---------------------------------------------------------------------------------------------

qvPhysicsObject** qv_Body_AppendActiveChildren(qvPhysicsObject* body) {
    // last trails the walk, and each body found is hung behind it. The walk reads only the active
    // links, so writing candidateNext meanwhile does not disturb it. Without children the returned
    // link is the body's own.
    qvPhysicsObject* last = body;
    for (qvPhysicsObject* at = QvIslandNextInSubtree(body, body); at; at = QvIslandNextInSubtree(body, at)) {
        last->candidateNext = at;
        last = at;
    }
    last->candidateNext = nullptr;
    return &last->candidateNext;
}

qvPhysicsObject* qv_Island_Flatten(qvPhysicsObject* body) {
    if (!body) return nullptr;
    qvPhysicsObject* at = body;
    // A ring that never comes back to the body (corrupt) still ends the chain.
    for (int steps = 0;; ++steps) {
        qvPhysicsObject** link = qv_Body_AppendActiveChildren(at);
        qvPhysicsObject* next = at->islandNext;
        // In a ring A, B, C, B that misses A, bodies are flattened again and their links rewritten
        // until the step limit. The null written through the last link then breaks the cycle, so
        // callers can still walk the result to an end.
        if (!next || next == body || steps >= kQvIslandRingLimit * 100) {
            *link = nullptr;
            return body;
        }
        *link = next;
        at = next;
    }
}

// Siblings before the body are not included. A null body skips the loop and comes back as null.
qvPhysicsObject* qv_Siblings_Flatten(qvPhysicsObject* body) {
    for (qvPhysicsObject* at = body; at; at = at->activeNext) {
        qvPhysicsObject** link = qv_Body_AppendActiveChildren(at);
        *link = at->activeNext;
    }
    return body;
}

// ---- Overlaps -------------------------------------------------------------------------------------------------

bool qv_Siblings_FindStartOverlap(qvPhysicsObject* body) {
    return QvIslandAnyPair(qv_Siblings_Flatten(body), [](qvPhysicsObject* p, qvPhysicsObject* q) {
        if (QvIslandSkipPair(p, q) || !QvIslandTouch(p, p->worldMatrix, q, q->worldMatrix)) return false;
        // False here only passes over this pair; the search goes on with the next one.
        return !QvIslandSiblingsOfNoContactParent(p, q);
    });
}

bool qv_Siblings_FindNewOverlap(qvPhysicsObject* body) {
    return QvIslandAnyPair(qv_Siblings_Flatten(body), [](qvPhysicsObject* p, qvPhysicsObject* q) {
        if (QvIslandSkipPair(p, q)) return false;
        if (!QvIslandTouch(p, QvIslandEndPose(p), q, QvIslandEndPose(q))) return false;
        // A pair that already met at the start is not new, even if it overlaps more deeply at the
        // end.
        if (QvIslandTouch(p, p->worldMatrix, q, q->worldMatrix)) return false;
        return !QvIslandSiblingsOfNoContactParent(p, q);
    });
}

bool qv_Island_FindEndOverlap(qvPhysicsObject* body) {
    // With no filter, a parent and child that overlap at their joint count too.
    return QvIslandAnyPair(qv_Island_Flatten(body), [](qvPhysicsObject* p, qvPhysicsObject* q) {
        return QvIslandTouch(p, QvIslandEndPose(p), q, QvIslandEndPose(q));
    });
}

int qv_Siblings_CountTouching(qvPhysicsObject* body) {
    int touching = 0;
    for (qvPhysicsObject* r = body; r && r->activeNext; r = r->activeNext) {
        qv_Collide_RefreshWorldBox(r);
        qvPhysicsContact contacts[8] = {};
        // A body that touches the level is counted once and skips the sibling tests, so the total
        // is of bodies, not contacts.
        if (qv_Body_WorldContactPass(r, contacts, 0) > 0) {
            ++touching;
            continue;
        }
        // A touching pair is credited to its earlier body only. If A and C of A, B, C overlap and
        // nothing else touches, the result is 1.
        for (qvPhysicsObject* g = r->activeNext; g; g = g->activeNext) {
            if (g == r || g == r->activeParent || g->activeParent == r) continue;
            bool found = qv_Collide_BodiesOverlap(r, g) != 0;
            for (qvPhysicsObject* c = g->activeFirstChild; c && !found; c = c->activeNext) {
                found = qv_Collide_BodyOverlapsHierarchy(r, c) != 0;
            }
            if (found) {
                ++touching;
                break;
            }
        }
    }
    return touching;
}

// Descends through a's children and then b's, so each body of one tree meets each body of the
// other until a pair touches. Neither argument may be null.
bool qv_Hierarchies_EndOverlap(qvPhysicsObject* a, qvPhysicsObject* b) {
    if (QvIslandTouch(a, QvIslandEndPose(a), b, QvIslandEndPose(b))) return true;
    for (qvPhysicsObject* child = a->activeFirstChild; child; child = child->activeNext) {
        if (qv_Hierarchies_EndOverlap(child, b)) return true;
    }
    for (qvPhysicsObject* child = b->activeFirstChild; child; child = child->activeNext) {
        if (qv_Hierarchies_EndOverlap(a, child)) return true;
    }
    return false;
}

// ---- Velocities and checks ------------------------------------------------------------------------------------

void qv_Siblings_RestoreStartVelocities(qvPhysicsObject* body) {
    for (qvPhysicsObject* at = qv_Siblings_Flatten(body); at; at = at->candidateNext) {
        at->velocity = at->frameStartVelocity;
        at->omega = at->omegaAtPreparation;
        at->hierarchyRecord = nullptr;
    }
}

void qv_Island_CheckRing(qvPhysicsObject* body) {
    if (!body) return;
    int steps = 0;
    // A null link ends the walk without an error. A ring of 100 bodies closes after 99 counted
    // steps and passes; one of 101 reaches step 100 and is reported.
    for (qvPhysicsObject* at = body->islandNext; at && at != body; at = at->islandNext) {
        if (++steps >= kQvIslandRingLimit) {
            qv_Physics_Error(kQvPhysErrNotANumber, "Corrupt group");
            return;
        }
    }
}

void qv_Physics_CheckFloats(const float* values, std::size_t count) {
    // One NaN or infinity makes the whole sum non-finite, so a single test covers the array. Large
    // finite values that overflow the sum are reported as well.
    float sum = 0.0f;
    for (std::size_t i = 0; i < count; ++i) sum += values[i];
    if (!std::isfinite(sum)) qv_Physics_Error(kQvPhysErrNotANumber, "Nan in physics");
}

void qv_Body_CheckMotionFinite(const qvPhysicsObject* body) {
    if (!body) return;
    const qvV3& w = body->omega;
    const qvV3 v{body->bodyVelocity.x + body->velocity.x, body->bodyVelocity.y + body->velocity.y,
                 body->bodyVelocity.z + body->velocity.z};
    // A zero factor does not hide an infinity, since zero times infinity is NaN.
    if (!std::isfinite(w.x * v.x + w.y * v.y + w.z * v.z)) qv_Physics_Error(kQvPhysErrNotANumber, "Nan in physics");
}

// ---- Dump -------------------------------------------------------------------------------------------------------

std::string qv_Island_DumpText(qvPhysicsObject* body) {
    std::string text;
    if (!body) return text;
    static const char kTruncated[] = "(truncated)\n";
    std::string block;
    for (qvPhysicsObject* at = qv_Island_Flatten(body); at; at = at->candidateNext) {
        block.clear();
        QvIslandAppendBody(block, at);
        // Room for the 12-byte marker is kept before each block, so adding it can never pass the
        // limit. With 102000 bytes of text, a block of 388 still fits and one of 389 is cut.
        if (text.size() + block.size() + sizeof kTruncated - 1 > kQvIslandDumpLimit) {
            text += kTruncated;
            qv_Log("Physics: the island dump passed %zu bytes and was cut after a whole body\n", kQvIslandDumpLimit);
            break;
        }
        text += block;
    }
    return text;
}

bool qv_Island_DumpToFile(qvPhysicsObject* body) {
    const std::string text = qv_Island_DumpText(body);
    // The name is relative to the working folder; the file layer resolves ".." only inside a path, so
    // the working folder goes in front.
    QV::SStringTemplate<char> path;
    qv_Path_GetCurrentDirectory(path);
    path += "..\\CollisionGroup.txt";
    // Binary mode keeps the dump's mix of "\n" and "\r\n" line ends as built.
    qvFileHandle* file = qv_FOpen(path.Data(), "wb");
    if (!file) return false;
    const bool written = qv_FWrite(file, text.data(), text.size()) == text.size();
    qv_FClose(file);
    return written;
}
