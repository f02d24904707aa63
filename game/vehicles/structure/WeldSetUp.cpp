/*
 * Readies the welds of one part after loading: PartWelds_SetUp trims the weld list, runs
 * Weld_SetUp on what is left, and then decides from the repaired values whether the part is marked
 * detachable. Weld_SetUp searches the structure's part tree for the partner and for ganged welds,
 * so the tree must be in place before the first call. Repairs are written into the weld and part
 * parameters themselves, so later steps see the corrected numbers. The lookups by name and by
 * colour read the same weld lists and change no weld.
 */
#include "game/vehicles/structure/WeldSetUp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/system/diag/qv_Log.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/structure/CCarStructure.h"
#include "game/vehicles/structure/CVehiclePart.h"
#include "game/vehicles/structure/CWeld.h"
#include "game/vehicles/structure/CWeldJoint.h"
#include "game/vehicles/structure/JointSetUp.h"
#include "game/vehicles/structure/PartFrames.h"

namespace {

// The strength of a weld that would orphan its part: as good as unbreakable, but not quite.
constexpr float kQvOrphanWeldWeakness = 1.0f;

int Red(std::uint32_t colour) { return static_cast<int>((colour >> 16) & 0xFFu); }
int Green(std::uint32_t colour) { return static_cast<int>((colour >> 8) & 0xFFu); }
int Blue(std::uint32_t colour) { return static_cast<int>(colour & 0xFFu); }

// Unbreakable needs a negative Break and a Weakness of 0. If the weld has joints, one joint of
// weakness 0 is enough: joints of 0.2 and 0 hold for good, joints of 0.2 and 0.5 do not.
bool IsUnbreakable(const CWeld& weld) {
    if (weld.parameters.Break >= 0 || weld.parameters.Weakness != 0.0f) return false;
    const auto& joints = weld.jointSet->joints;
    if (joints.empty()) return true;
    return std::any_of(joints.begin(), joints.end(), [](const auto& joint) { return joint->parameters.Weakness == 0.0f; });
}

// Depth first, with the part itself before its children, so the first weld in tree order wins when
// a name occurs twice.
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

// The weld's own part is searched before the whole structure, so a name used in several parts
// resolves to the weld next to this one. A name found nowhere is passed over without a log line.
// The kept entries are plain pointers to the holder and its weld, so both must outlive this weld.
void ResolveGanged(CWeld* weld, CCarStructure* structure) {
    CVehiclePart* own = weld->ownPart;
    for (const std::string& name : weld->parameters.GangedBreak) {
        // Starts as the own part because the first search reports no holder; the structure search
        // overwrites it only on a hit.
        CVehiclePart* holder = own;
        CWeld* found = PartWelds_FindByName(own, name.c_str());
        if (!found) found = CarStructure_FindWeldByName(structure, name.c_str(), &holder);
        if (!found) continue;
        if (found->parameters.Weakness == 0.0f) {
            qv_Log("%s: Weld in %s was ganged to weld in %s which has no weakness and thus cannot break.",
                   structure->name.c_str(), own->name.c_str(), holder->name.c_str());
        } else if (!found->jointSet->joints.empty()) {
            qv_Log("%s: Weld in %s was ganged to weld in %s which has joints and thus isn't allowed to break like this.",
                   structure->name.c_str(), own->name.c_str(), holder->name.c_str());
        } else {
            weld->ganged.emplace_back(holder, found);
        }
    }
}

}  // namespace

void Weld_SortJoints(CWeld* weld) {
    auto& joints = weld->jointSet->joints;
    std::stable_sort(joints.begin(), joints.end(), [](const auto& a, const auto& b) {
        const float wa = a->parameters.Weakness;
        const float wb = b->parameters.Weakness;
        // When just one of the two is 0, the other goes first; a plain less-than would put the 0
        // in front. Weaknesses 0, 0.5, 0.2 come out as 0.2, 0.5, 0.
        if ((wa == 0.0f) != (wb == 0.0f)) return wb == 0.0f;  // zero weakness last
        return wa < wb;
    });
}

void Weld_SetUp(CWeld* weld, CCarStructure* structure) {
    CVehiclePart* own = weld->ownPart;
    CWeldParameters& p = weld->parameters;
    const char* vehicle = structure->name.c_str();
    // left out(11.140): the weld's points from its vertex list, its explicit vertices and its colour (the
    // crumple models that hold them are not built); the weld has no pairs, so its centroid stays zero.
    weld->vertexIndices.clear();
    weld->centroid = qvV3{};
    weld->partnerPart = VehiclePart_FindByName(structure->GetRootPart(), weld->partnerName.c_str());
    if (!weld->partnerPart) {
        qv_Log("%s: Weld in %s is looking for partner part %s which doesn't exist", vehicle, own->name.c_str(),
               weld->partnerName.c_str());
        // The last check below reads through partnerPart, so it must not be reached with a null
        // one. The weld leaves here with its joints unsorted, its ganged names unresolved and a
        // negative weakness still in place.
        return;
    }
    // left out(11.140): pairing each point with the partner and the direction from the pairs.
    if (!weld->jointSet->joints.empty()) {
        // The refresh comes before the sort, so the order is made from the weaknesses as the
        // refresh leaves them.
        for (const auto& joint : weld->jointSet->joints) Joint_Refresh(joint.get());
        Weld_SortJoints(weld);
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
        weld->originOffset = {local.m[3][0] - weld->centroid.x, local.m[3][1] - weld->centroid.y,
                              local.m[3][2] - weld->centroid.z};
    }
    // left out(11.160): the weld's failure emitters.
    CVehiclePart* parent = own->parent;
    if (own->IsCrushable() && parent && parent->IsSolid() && parent->HasWelds()) {
        qv_Log("%s: Crushable part '%s' is welded to solid part '%s'. This is Very Naughty. '%s' has been made solid "
               "during loading to avoid problems.",
               vehicle, own->name.c_str(), parent->name.c_str(), own->name.c_str());
        own->parameters.Set(own->parameters.Crushability, 0.0f);
    }
    if (p.Weakness > 1.0f) {
        qv_Log("%s: Weld between %s and %s had a very large strength of %f. Are you sure this is what you meant?",
               vehicle, own->name.c_str(), weld->partnerName.c_str(), p.Weakness);
    } else if (p.Weakness < 0.0f) {
        // A negative weakness is a token that the game parameters map to the real value. It has to
        // be resolved before the limit check: a limit of 0.5 would pass against a token of -2 even
        // if the token stood for 0.8. An unknown token, or no parameters at all, gives 0, which
        // the last check may still raise.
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
    // A limit of 0 is left alone at any weakness. A limit of 0.3 beside a weakness of 0.5 is
    // raised to 0.5.
    if (p.AbsoluteLimit != 0.0f && p.AbsoluteLimit < p.Weakness) {
        qv_Log("%s: ERROR! Weld between %s and %s has an absolute limit of %f which is smaller than its strength of "
               "%f. Limit is being raised to the strength.",
               vehicle, own->name.c_str(), weld->partnerName.c_str(), p.AbsoluteLimit, p.Weakness);
        p.Set(p.AbsoluteLimit, p.Weakness);
    }
    CVehiclePart* partner = weld->partnerPart;
    // The parent is exempt as a partner, because a child goes with its parent when that comes off.
    if (p.Weakness == 0.0f && partner != parent && partner->detachable) {
        qv_Log("%s: ERROR! %s is welded to %s which is detachable. But it's not a child of it, and the weld has no "
               "weakness. So if %s detached, %s would have no option but to be orphaned.",
               vehicle, own->name.c_str(), partner->name.c_str(), partner->name.c_str(), own->name.c_str());
        qv_Log("      The weld needs to be removed (if possible - e.g. IK is handling the tracking anyway) or given a "
               "weakness. For now, it is being given a very high weakness of 1m.");
        p.Set(p.Weakness, kQvOrphanWeldWeakness);
    }
}

void PartWelds_SetUp(CVehiclePart* part, CCarStructure* structure) {
    auto& welds = part->welds;
    if (part->IsSolid() && part->parent && part->parent->IsCrushable() && welds.size() > 1) {
        qv_Log("%s: %s is solid but is welded in more than one place to a crushable part. How can this be? What is it "
               "meant to do?! Poor part!",
               structure->name.c_str(), part->name.c_str());
        // Only the first weld stays. The others go before the loop, so they are neither set up nor
        // counted below.
        welds.erase(welds.begin() + 1, welds.end());
    }
    bool unbreakable = false;
    bool any_joints = false;
    for (const auto& weld : welds) {
        Weld_SetUp(weld.get(), structure);
        // Judged after Weld_SetUp, which can change the weakness: a weld read with 0 may come out
        // with 1 and no longer hold the part for good.
        unbreakable = unbreakable || IsUnbreakable(*weld);
        any_joints = any_joints || !weld->jointSet->joints.empty();
    }
    if (unbreakable) {
        if (any_joints && welds.size() > 1) {
            qv_Log("%s: %s has an unbreakable weld, but also a joint - that makes no sense!", structure->name.c_str(),
                   part->name.c_str());
        }
    } else if (!welds.empty()) {
        // A part without welds also has no unbreakable one, hence the separate test for an empty
        // list; it is not marked here.
        VehiclePart_SetDetachable(part);
    }
    VehiclePart_ForgetJointing(part);
}

CWeld* PartWelds_FindByColour(CVehiclePart* part, std::uint32_t colour) {
    for (const auto& weld : part->welds) {
        if (weld->parameters.SelectionMode == kWeldSelection_VertexColour && weld->parameters.PackedColour == colour) {
            return weld.get();
        }
    }
    // The second pass compares red, green and blue alone, so two words that differ just in the top
    // byte match even at tolerance 0, the value used without game parameters. The first weld in
    // list order within the tolerance is taken, not the closest. With a tolerance of 4, a red of
    // 250 is accepted for 254 and 249 is not.
    const CGameParameters* game = GameParameters_Current();
    const int tolerance = game ? static_cast<int>(game->Damage_WeldColourTolerance) : 0;
    for (const auto& weld : part->welds) {
        if (weld->parameters.SelectionMode != kWeldSelection_VertexColour) continue;
        const std::uint32_t own = weld->parameters.PackedColour;
        if (std::abs(Red(own) - Red(colour)) > tolerance || std::abs(Green(own) - Green(colour)) > tolerance ||
            std::abs(Blue(own) - Blue(colour)) > tolerance) {
            continue;
        }
        qv_Log("%s: Vertices in weld in %s were only colour matched thanks to the tolerance. Looking for (%d,%d,%d), "
               "found (%d,%d,%d).",
               part->structure->name.c_str(), part->name.c_str(), Red(colour), Green(colour), Blue(colour), Red(own),
               Green(own), Blue(own));
        return weld.get();
    }
    return nullptr;
}

CWeld* PartWelds_FindByName(CVehiclePart* part, const char* name) {
    for (const auto& weld : part->welds) {
        if (weld->name == name) return weld.get();
    }
    return nullptr;
}

// Without a root, or when no weld matches, the result is null and the caller's part pointer is
// left as it was.
CWeld* CarStructure_FindWeldByName(CCarStructure* structure, const char* name, CVehiclePart** part) {
    CVehiclePart* root = structure->GetRootPart();
    return root ? FindWeldIn(root, name, part) : nullptr;
}
