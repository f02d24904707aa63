/*
 * Turns a loaded part's welds into paired, checked connections and decides whether the part can be
 * torn off. PartWelds_SetUp drives it, running Weld_SetUp on each weld and then reading the
 * results to mark the part detachable. Within one weld the order matters: the points are collected
 * first, then linked to the partner, and only then do the centroid, direction and offset have
 * something to work from. The strength repairs come after that, because the ganging, limit and
 * orphan checks read values that earlier steps may have changed. The point and lookup helpers
 * share the weld's vertexPairs and vertexIndices lists, which Weld_SetUp merges into the pair
 * list.
 */
#include "game/vehicles/damage/Smashing.h"
#include "game/vehicles/structure/welds/WeldSetUp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/CWeldJoint.h"
#include "game/vehicles/structure/welds/JointSetUp.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/actions/PartJointing.h"

namespace {

// The strength of a weld that would orphan its part: as good as unbreakable, but not quite.
constexpr float kQvOrphanWeldWeakness = 1.0f;
// A partner point further than the virtual point spacing plus this is reported (but still paired).
constexpr float kQvWeldPairSlack = 0.05f;
// Two weld points closer than this (squared) are the same point.
constexpr float kQvWeldSamePointSq = 1.4210855e-14f;
// Shorter direction sums than this are taken as no direction.
constexpr float kQvWeldShortDirection = 1.1920929e-7f;

// The three channel readers ignore the top byte, so 0x00FF8000 and 0xFFFF8000 both read as
// (255,128,0). They return int so that differences between channels can go negative.
int Red(std::uint32_t colour) { return static_cast<int>((colour >> 16) & 0xFFu); }
int Green(std::uint32_t colour) { return static_cast<int>((colour >> 8) & 0xFFu); }
int Blue(std::uint32_t colour) { return static_cast<int>(colour & 0xFFu); }

// A Break of zero or more, or any Weakness, makes the weld breakable. With neither, its joints
// decide: a single joint without weakness holds it, so joints of 0.2 and 0 are unbreakable while
// 0.2 and 0.3 are not. It is meaningful only after Weld_SetUp, which can still change Weakness.
bool IsUnbreakable(const CWeld& weld) {
    if (weld.parameters.Break >= 0 || weld.parameters.Weakness != 0.0f) return false;
    const auto& joints = weld.jointSet->joints;
    if (joints.empty()) return true;
    return std::any_of(joints.begin(), joints.end(), [](const auto& joint) { return joint->parameters.Weakness == 0.0f; });
}

// Depth-first search that tries a part's own welds before its children, so of several welds with
// the same name the one met first wins. The holder is written only on a hit; after a miss it keeps
// whatever the caller put there.
CWeld* FindWeldIn(CVehiclePart* part, const char* name, CVehiclePart** holder) {
    if (CWeld* weld = PartWelds_FindByName(part, name)) {
        *holder = part;
        return weld;
    }
    for (const auto& child : part->children) {
        if (CWeld* weld = FindWeldIn(child.get(), name, holder)) return weld;
    }
    return nullptr;
}

// Turns the names in GangedBreak into weld pointers. A name that matches nothing is skipped
// without a log line, while a match that may not be ganged is logged and left out.
void ResolveGanged(CWeld* weld, CCarStructure* structure) {
    CVehiclePart* own = weld->ownPart;
    for (const std::string& name : weld->parameters.GangedBreak) {
        CVehiclePart* holder = own;
        // The own part is searched first, so a name reused on another part does not win over a
        // local weld. The holder already points to the own part, which makes it right for this
        // search too.
        CWeld* found = PartWelds_FindByName(own, name.c_str());
        if (!found) found = CarStructure_FindWeldByName(structure, name.c_str(), &holder);
        if (!found) continue;
        if (found->parameters.Weakness == 0.0f) {
            qv_Log("%s: Weld in %s was ganged to weld in %s which has no weakness and thus cannot break.",
                   structure->name.c_str(), own->name.c_str(), holder->name.c_str());
        } else if (!found->jointSet->joints.empty()) {
            // Only a weld that breaks by its own weakness can be ganged. One with joints is
            // refused even while its Weakness is still nonzero, as it can be before its own set-up
            // has zeroed it.
            qv_Log("%s: Weld in %s was ganged to weld in %s which has joints and thus isn't allowed to break like this.",
                   structure->name.c_str(), own->name.c_str(), holder->name.c_str());
        } else {
            weld->ganged.emplace_back(holder, found);
        }
    }
}

// Falls back to the part's name when there is no lump or the lump has no name, so the result is
// never null and can go straight into a %s.
const char* LumpName(const CVehiclePart* part) {
    const char* name = part->lump ? part->lump->GetName() : nullptr;
    return name ? name : part->name.c_str();
}

// Step 5 and 6 of the set-up: each own point meets its partner point, with a link on both sides; the
// centroid is the mean of the own points (zero without any, so the offset is then the lump's translation).
void PairPoints(CWeld* weld, CCarStructure* structure) {
    CVehiclePart* own = weld->ownPart;
    CVehiclePart* partner = weld->partnerPart;
    const CGameParameters* game = GameParameters_Current();
    // Without game parameters the reach is just the slack. With a spacing of 0.2 it is 0.25, and
    // the comparison below is made on squares, against 0.0625.
    const float reach = (game ? game->Damage_MaxVirtualPointSpacing : 0.0f) + kQvWeldPairSlack;
    qvV3 sum{};
    std::size_t counted = 0;
    for (const auto& pair : weld->vertexPairs) {
        CCrumplePoint* v = pair.second;
        sum = {sum.x + v->position.x, sum.y + v->position.y, sum.z + v->position.z};
        // Counted before the pairing is tried, so a point that finds no partner still weighs in
        // the centroid: own points at x = 1 and x = 3 give 2 even when only one of them is linked.
        ++counted;
        CCrumplePoint* p = nullptr;
        if (partner->IsSolid()) {
            if (own->crumpleModel) p = own->crumpleModel->CreateExtraPoint(v->position);
        } else if (partner->crumpleModel) {
            p = partner->crumpleModel->FindNearestPoint(v->position);
        }
        if (!p) {
            qv_Log("%s: Vertex of %s at (%f, %f, %f) cannot be paired with anything in %s", structure->name.c_str(),
                   LumpName(own), static_cast<double>(v->position.x), static_cast<double>(v->position.y),
                   static_cast<double>(v->position.z), LumpName(partner));
            // The unpaired point stays in vertexPairs but gets no link from this weld, so code
            // that walks the pairs must allow for a point without links.
            continue;
        }
        const qvV3 d{p->position.x - v->position.x, p->position.y - v->position.y, p->position.z - v->position.z};
        const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        // Distance only triggers a report, and only for a point that has neighbours; the link is
        // made either way.
        if (d2 > reach * reach && v->neighbourCount > 0) {
            qv_Log("%s: Vertex of %s at (%f, %f, %f) can only be paired with (%f, %f, %f) of %s, which is %fm away",
                   structure->name.c_str(), LumpName(own), static_cast<double>(v->position.x),
                   static_cast<double>(v->position.y), static_cast<double>(v->position.z),
                   static_cast<double>(p->position.x), static_cast<double>(p->position.y),
                   static_cast<double>(p->position.z), LumpName(partner), static_cast<double>(std::sqrt(d2)));
        }
        // Each link's offset is the position of the point that holds it minus that of the point it
        // leads to. With the own point at x = 1.5 and the partner at x = 2, the partner's link
        // stores 0.5 and the own point's link -0.5.
        p->AddWeldLink(weld, v, own, d);
        v->AddWeldLink(weld, p, partner, qvV3{-d.x, -d.y, -d.z});
    }
    // Guards the division; with no points the centroid keeps the zero that Weld_SetUp gave it.
    if (counted > 0) {
        const float n = static_cast<float>(counted);
        weld->centroid = {sum.x / n, sum.y / n, sum.z / n};
    }
}

}  // namespace

// Looks through both lists, because until Weld_SetUp runs a weld may hold some vertices only as
// cluster indices. The strict comparison is on squared distance, so two points count as one only
// when closer than about 1.2e-7.
bool Weld_ContainsPoint(CWeld* weld, const qvV3& point) {
    QV_ASSERT_MSG(weld, "Weld_ContainsPoint needs its weld");
    const auto near = [&point](const qvV3& q) {
        const float dx = q.x - point.x, dy = q.y - point.y, dz = q.z - point.z;
        return dx * dx + dy * dy + dz * dz < kQvWeldSamePointSq;
    };
    for (const auto& pair : weld->vertexPairs) {
        if (near(pair.second->position)) return true;
    }
    // Cluster indices have a position only through the own part's crumple model; without one, only
    // the pair list can answer.
    const CCrumpleModel* model = weld->ownPart->crumpleModel.get();
    if (!model) return false;
    for (const std::int32_t index : weld->vertexIndices) {
        qvV3 q;
        if (model->ClusterPosition(index, &q) && near(q)) return true;
    }
    return false;
}

// A duplicate is dropped silently and the caller is not told. This keeps coincident points from
// counting twice in the centroid.
void Weld_AddPoint(CWeld* weld, CCrumplePoint* point, CVehiclePart* part) {
    if (!Weld_ContainsPoint(weld, point->position)) weld->vertexPairs.emplace_back(part, point);
}

void Weld_AddVertexIndex(CWeld* weld, std::int32_t index, const qvV3& position) {
    if (!Weld_ContainsPoint(weld, position)) weld->vertexIndices.push_back(index);
}

// The new point is returned even if Weld_AddPoint drops it as a duplicate, so a non-null result
// does not prove that the weld holds that point. Null means the part has no crumple model.
CCrumplePoint* Weld_CreatePoint(CWeld* weld, CVehiclePart* part, const qvV3& position) {
    if (!part->crumpleModel) return nullptr;
    CCrumplePoint* point = part->crumpleModel->CreateExtraPoint(position);
    Weld_AddPoint(weld, point, part);
    return point;
}

void Weld_GatherColourVertices(CWeld* weld, CCarStructure* structure, CCrumpleModel* model, std::uint32_t colour) {
    QV_ASSERT_MSG(weld, "Weld_GatherColourVertices needs its weld");
    QV::Lump* lump = weld->ownPart->lump;
    QV::LumpObject* object = lump ? lump->GetObject() : nullptr;
    QV::Model* mesh = object ? object->GetModel() : nullptr;
    // A part without a lump, object, mesh or crumple model adds nothing and logs nothing here;
    // Weld_SetUp reports the empty weld later.
    if (!model || !mesh || qv_Model_GetVertexCount(mesh) == 0) return;
    model->AddWeldVertices(structure, mesh, weld, colour);
}

CCrumplePoint* Weld_FirstLink(CWeld* weld, CVehiclePart** partner) {
    QV_ASSERT_MSG(weld, "Weld_FirstLink needs its weld");
    if (partner) *partner = nullptr;
    if (weld->vertexPairs.empty()) {
        if (!weld->noVerticesReported) {
            // The flag is kept on the weld, so repeated queries produce one log line rather than
            // one per call.
            weld->noVerticesReported = 1;
            qv_Log("%s: There are no vertices for the weld between %s and %s", weld->ownPart->structure->name.c_str(),
                   weld->ownPart->name.c_str(), weld->partnerName.c_str());
        }
        return nullptr;
    }
    const CCrumplePoint* first = weld->vertexPairs.front().second;
    // Only the first pair is consulted. If that point was left unpaired the answer is null, even
    // when later points have links.
    if (!first->weldLinks || first->weldLinks->empty()) return nullptr;
    const CCrumpleWeldLink& link = first->weldLinks->front();
    if (partner) *partner = link.partnerPart;
    return link.partner;
}

// The strict comparison keeps the earlier of two equally near points. Without pairs the result is
// null and the offset is not written, so callers must test the result before reading it.
CCrumplePoint* Weld_NearestPoint(CWeld* weld, const qvV3& position, qvV3* offset) {
    QV_ASSERT_MSG(weld, "Weld_NearestPoint needs its weld");
    CCrumplePoint* best = nullptr;
    float best_d = std::numeric_limits<float>::max();
    for (const auto& pair : weld->vertexPairs) {
        const qvV3& q = pair.second->position;
        const float dx = q.x - position.x, dy = q.y - position.y, dz = q.z - position.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < best_d) {
            best_d = d;
            best = pair.second;
        }
    }
    if (best && offset) {
        *offset = {best->position.x - position.x, best->position.y - position.y, best->position.z - position.z};
    }
    return best;
}

// Gives the weld a unit direction along its row of points, with a sign that is normally
// independent of the order of the pairs. It needs two points; with fewer the direction is left
// zero.
bool Weld_ComputeDirection(CWeld* weld) {
    QV_ASSERT_MSG(weld, "Weld_ComputeDirection needs its weld");
    weld->direction = qvV3{};
    const auto& pairs = weld->vertexPairs;
    if (pairs.size() < 2) return false;
    const auto length = [](const qvV3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
    qvV3 d{};
    // The steps from each point to the next add up to last minus first: points at x = 0, 1 and 3
    // give 1 + 2 = 3.
    for (std::size_t i = 0; i + 1 < pairs.size(); ++i) {
        const qvV3& a = pairs[i].second->position;
        const qvV3& b = pairs[i + 1].second->position;
        d = {d.x + (b.x - a.x), d.y + (b.y - a.y), d.z + (b.z - a.z)};
    }
    // A row that ends where it began sums to about nothing, so the first step is used instead.
    // This also keeps the division below away from a zero length.
    if (length(d) < kQvWeldShortDirection) {
        const qvV3& a = pairs[0].second->position;
        const qvV3& b = pairs[1].second->position;
        d = {b.x - a.x, b.y - a.y, b.z - a.z};
        if (length(d) < kQvWeldShortDirection) {
            // The too-short vector is stored without being normalised, so the direction may be
            // used as a unit vector only when the result is true.
            weld->direction = d;
            return false;
        }
    }
    const float n = length(d);
    d = {d.x / n, d.y / n, d.z / n};
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    bool negate;
    // The largest component is made positive: (0.6, -0.8, 0) becomes (-0.6, 0.8, 0). Either y or x
    // must be strictly the largest to decide; a tie for the largest falls through to the sign of
    // z.
    if (ay > ax && ay > az) {
        negate = d.y < 0.0f;
    } else if (ax > ay && ax > az) {
        negate = d.x < 0.0f;
    } else {
        negate = d.z < 0.0f;
    }
    if (negate) d = {-d.x, -d.y, -d.z};
    weld->direction = d;
    return true;
}

void Weld_SortJoints(CWeld* weld) {
    QV_ASSERT_MSG(weld, "Weld_SortJoints needs its weld");
    auto& joints = weld->jointSet->joints;
    // The stable sort leaves joints of equal weakness in their existing order. Only the owning
    // pointers move, so raw pointers to the joints stay valid.
    std::stable_sort(joints.begin(), joints.end(), [](const auto& a, const auto& b) {
        return Joint_WeaknessBefore(a->parameters.Weakness, b->parameters.Weakness);
    });
}

// Expects the weld's own part, partner name and any cluster indices to be filled in already. Most
// problems are logged and repaired in place; a missing partner is the one that ends the set-up
// early.
void Weld_SetUp(CWeld* weld, CCarStructure* structure) {
    QV_ASSERT_MSG(weld && structure, "Weld_SetUp needs its weld and structure");
    CVehiclePart* own = weld->ownPart;
    CWeldParameters& p = weld->parameters;
    const char* vehicle = structure->name.c_str();
    CCrumpleModel* own_model = own->crumpleModel.get();
    // No duplicate test is needed here, since Weld_AddVertexIndex made it when the index was
    // stored. An index for which the model has no point is dropped.
    for (const std::int32_t index : weld->vertexIndices) {
        if (CCrumplePoint* point = own_model ? own_model->PointOfCluster(index) : nullptr) {
            weld->vertexPairs.emplace_back(own, point);
        }
    }
    weld->vertexIndices.clear();
    weld->centroid = qvV3{};
    if (p.SelectionMode == kWeldSelection_VertexList && own_model) {
        for (const qvV3& vertex : p.CarSpaceVertex) Weld_CreatePoint(weld, own, vertex);
        // Part-space vertices go through the part's matrix first, so that both lists reach
        // Weld_CreatePoint in the same space.
        for (const qvV3& vertex : p.PartSpaceVertex) {
            qvV3 at;
            qv_V3_MulM34To(&at, vertex, VehiclePart_GetWorldMatrix(own));
            Weld_CreatePoint(weld, own, at);
        }
    }
    weld->partnerPart = VehiclePart_FindByName(structure->GetRootPart(), weld->partnerName.c_str());
    if (!weld->partnerPart) {
        qv_Log("%s: Weld in %s is looking for partner part %s which doesn't exist", vehicle, own->name.c_str(),
               weld->partnerName.c_str());
        // partnerPart stays null, and the pairing, joint, ganging and strength steps below are not
        // run for this weld.
        return;
    }
    // Last source of points, used only when the earlier ones gave none. It has to come before
    // PairPoints, or the gathered vertices would get no links. A packed colour of zero counts as
    // no colour.
    if (weld->vertexPairs.empty() && p.PackedColour != 0 && own->IsSolid()) {
        Weld_GatherColourVertices(weld, structure, own_model, p.PackedColour);
    }
    PairPoints(weld, structure);
    const std::size_t pairs = weld->vertexPairs.size();
    if (pairs == 0) {
        qv_Log("%s: Weld in %s had no vertices. Colour was (%d,%d,%d).", vehicle, own->name.c_str(),
               Red(p.PackedColour), Green(p.PackedColour), Blue(p.PackedColour));
    } else {
        // This only warns. PartWelds_SetUp has already cut such a part down to one weld, but that
        // weld can still hold several points.
        if (pairs > 1 && own->IsSolid() && own->HasWelds() && own->parent && own->parent->IsCrushable()) {
            qv_Log("%s: Solid part %s is welded to crushable part %s with more than one vertex. This is A Very Bad "
                   "Thing.",
                   vehicle, own->name.c_str(), own->parent->name.c_str());
        }
        Weld_ComputeDirection(weld);
    }
    if (!weld->jointSet->joints.empty()) {
        for (const auto& joint : weld->jointSet->joints) Joint_Refresh(joint.get());
        Weld_SortJoints(weld);
        // With joints present, the joints carry the strength. Zeroing here, before the token
        // lookup, also clears a negative token, so it is never looked up.
        if (p.Weakness != 0.0f) {
            qv_Log("%s: Weld in %s had a weakness and joints as well. This is BAD. The weakness has been zeroed to "
                   "prevent the world from ending.",
                   vehicle, own->name.c_str());
            p.Set(p.Weakness, 0.0f);
        }
    }
    ResolveGanged(weld, structure);
    if (own->lump) {
        const qvM34& local = own->lump->localMatrix;
        // The translation is in row 3 of the matrix. A lump at x = 1.5 with a centroid at x = 1.2
        // gives an offset of 0.3.
        weld->originOffset = {local.m[3][0] - weld->centroid.x, local.m[3][1] - weld->centroid.y,
                              local.m[3][2] - weld->centroid.z};
    }
    SmashData_SetUpForWeld(&weld->smash, weld);
    CVehiclePart* parent = own->parent;
    // This looks at the parent in the part tree, which need not be the weld's partner. A solid
    // parent without welds of its own is left out of the check.
    if (own->IsCrushable() && parent && parent->IsSolid() && parent->HasWelds()) {
        qv_Log("%s: Crushable part '%s' is welded to solid part '%s'. This is Very Naughty. '%s' has been made solid "
               "during loading to avoid problems.",
               vehicle, own->name.c_str(), parent->name.c_str(), own->name.c_str());
        // Changes the part itself rather than the weld, so the welds of this part that are set up
        // afterwards see the new value.
        own->parameters.Set(own->parameters.Crushability, 0.0f);
    }
    if (p.Weakness > 1.0f) {
        qv_Log("%s: Weld between %s and %s had a very large strength of %f. Are you sure this is what you meant?",
               vehicle, own->name.c_str(), weld->partnerName.c_str(), p.Weakness);
    } else if (p.Weakness < 0.0f) {
        // A negative Weakness is a key into the game parameters, not a strength. An unknown key,
        // or no parameters at all, leaves zero, and a weld with no joints and a negative Break is
        // then unbreakable.
        const CGameParameters* game = GameParameters_Current();
        const float* value = game ? game->FindWeldWeaknessToken(p.Weakness) : nullptr;
        if (value) {
            p.Set(p.Weakness, *value);
        } else {
            qv_Log("%s: Couldn't find weld weakness token %d on %s - setting weakness to zero", vehicle,
                   static_cast<int>(p.Weakness), own->name.c_str());
            p.Set(p.Weakness, 0.0f);
        }
    }
    // Has to follow the token lookup, because a limit compared with a negative key would always
    // pass. A limit of 0.2 with a strength of 0.5 is raised to 0.5; a limit of zero is left alone.
    if (p.AbsoluteLimit != 0.0f && p.AbsoluteLimit < p.Weakness) {
        qv_Log("%s: ERROR! Weld between %s and %s has an absolute limit of %f which is smaller than its strength of "
               "%f. Limit is being raised to the strength.",
               vehicle, own->name.c_str(), weld->partnerName.c_str(), p.AbsoluteLimit, p.Weakness);
        p.Set(p.AbsoluteLimit, p.Weakness);
    }
    CVehiclePart* partner = weld->partnerPart;
    if (p.Weakness == 0.0f && partner != parent && partner->detachable) {
        qv_Log("%s: ERROR! %s is welded to %s which is detachable. But it's not a child of it, and the weld has no "
               "weakness. So if %s detached, %s would have no option but to be orphaned.",
               vehicle, own->name.c_str(), partner->name.c_str(), partner->name.c_str(), own->name.c_str());
        qv_Log("      The weld needs to be removed (if possible - e.g. IK is handling the tracking anyway) or given a "
               "weakness. For now, it is being given a very high weakness of 1m.");
        // Any nonzero Weakness makes IsUnbreakable answer false, so this weld no longer stops
        // PartWelds_SetUp from marking the part detachable.
        p.Set(p.Weakness, kQvOrphanWeldWeakness);
    }
}

void PartWelds_SetUp(CVehiclePart* part, CCarStructure* structure) {
    QV_ASSERT_MSG(part, "PartWelds_SetUp needs its part");
    auto& welds = part->welds;
    if (part->IsSolid() && part->parent && part->parent->IsCrushable() && welds.size() > 1) {
        qv_Log("%s: %s is solid but is welded in more than one place to a crushable part. How can this be? What is it "
               "meant to do?! Poor part!",
               structure->name.c_str(), part->name.c_str());
        // Keeps only the first weld in the list. Erasing before the loop means the dropped welds
        // never create points or links.
        welds.erase(welds.begin() + 1, welds.end());
    }
    bool unbreakable = false;
    bool any_joints = false;
    for (const auto& weld : welds) {
        Weld_SetUp(weld.get(), structure);
        // Asked only after the weld's own set-up, since that may zero, look up or raise the
        // Weakness it depends on.
        unbreakable = unbreakable || IsUnbreakable(*weld);
        any_joints = any_joints || !weld->jointSet->joints.empty();
    }
    // One unbreakable weld is enough to hold the part for good, whatever the others are. A part
    // without welds is not marked detachable either.
    if (unbreakable) {
        if (any_joints && welds.size() > 1) {
            qv_Log("%s: %s has an unbreakable weld, but also a joint - that makes no sense!", structure->name.c_str(),
                   part->name.c_str());
        }
    } else if (!welds.empty()) {
        VehiclePart_SetDetachable(part);
    }
    VehiclePart_ForgetJointing(part);
}

// A weld painted exactly this colour is preferred to an earlier one that is only near it: the tolerance is
// there to forgive small painting errors, not to take a vertex away from the weld painted its colour.
CWeld* PartWelds_FindByColour(CVehiclePart* part, std::uint32_t colour) {
    QV_ASSERT_MSG(part, "PartWelds_FindByColour needs its part");
    // The first pass compares the whole word, top byte included, over every colour weld before any
    // near match is considered.
    for (const auto& weld : part->welds) {
        if (weld->parameters.SelectionMode == kWeldSelection_VertexColour && weld->parameters.PackedColour == colour) {
            return weld.get();
        }
    }
    const CGameParameters* game = GameParameters_Current();
    // Without parameters the tolerance is zero, yet the second pass can still match a colour that
    // differs only in the top byte, such as 0xFF102030 against 0x00102030.
    const int tolerance = game ? static_cast<int>(game->Damage_WeldColourTolerance) : 0;
    for (const auto& weld : part->welds) {
        if (weld->parameters.SelectionMode != kWeldSelection_VertexColour) continue;
        const std::uint32_t own = weld->parameters.PackedColour;
        // Each channel is tested on its own. With a tolerance of 4, (200,10,10) matches (204,10,6)
        // but not (205,10,10).
        if (std::abs(Red(own) - Red(colour)) > tolerance || std::abs(Green(own) - Green(colour)) > tolerance ||
            std::abs(Blue(own) - Blue(colour)) > tolerance) {
            continue;
        }
        qv_Log("%s: Vertices in weld in %s were only colour matched thanks to the tolerance. Looking for (%d,%d,%d), "
               "found (%d,%d,%d).",
               part->structure->name.c_str(), part->name.c_str(), Red(colour), Green(colour), Blue(colour), Red(own),
               Green(own), Blue(own));
        // Takes the first weld within tolerance in list order, not the closest one, so the order
        // of the welds decides between two similar colours.
        return weld.get();
    }
    return nullptr;
}

// When several welds of the part share the name, the first in the list is returned.
CWeld* PartWelds_FindByName(CVehiclePart* part, const char* name) {
    QV_ASSERT_MSG(part, "PartWelds_FindByName needs its part");
    for (const auto& weld : part->welds) {
        if (weld->name == name) return weld.get();
    }
    return nullptr;
}

// The part pointer must not be null, because a hit is written through it without a test. It is
// left untouched when nothing is found or the structure has no root.
CWeld* CarStructure_FindWeldByName(CCarStructure* structure, const char* name, CVehiclePart** part) {
    QV_ASSERT_MSG(structure, "CarStructure_FindWeldByName needs its structure");
    CVehiclePart* root = structure->GetRootPart();
    return root ? FindWeldIn(root, name, part) : nullptr;
}
