// Caterpillar tracks: the track list, the definitions from the vehicle characteristics, the track wheels
// the structure's parts become, and the one-time set-up that orders them into a loop. The per-step laying
// and the sounds' levels are in CaterpillarTrackStep.cpp; the breaking, repairing and the sounds' output
// are the track damage's (game/vehicles/damage/CaterpillarTrackDamage.cpp).
#include "game/vehicles/attachments/CCaterpillarTracks.h"

#include <algorithm>
#include <cmath>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/core/CConfig.h"
#include "engine/system/diag/qv_Log.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/tuning/structure/CDamageParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/car/VehicleDataNames.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

constexpr const char* kQvTrackSpinLumpPrefix = "Caterpillar_track_wheel_IK_lump";
// Road wheels whose radii differ from the first one's by at most this wrap like a flat belt.
constexpr float kQvSyntheticRadiusTolerance = 0.05f;

// The finite test turns away infinity, which the comparison alone would let through; NaN, zero and
// negative values fail as well. Segment spacing and wheel radii both pass through this check
// before any laying uses them as a step.
bool Positive(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

// ---- Track wheels ----------------------------------------------------------------------------------------

CTrackWheel::CTrackWheel(CCaterpillarTrack* track_, std::int32_t kind_, CVehiclePart* part_, const char* lump_name,
                         float radius_)
    : track(track_), kind(kind_), part(part_), radius(radius_) {
    QV::Lump* own = part ? part->lump : nullptr;
    if (lump_name) {
        lump = own ? QV::Lump::FindByName(own, lump_name) : nullptr;
        if (!lump) {
            // A missing named lump is only reported. The wheel is still built, with a null lump,
            // so HasLump is false: a slot of a pair then counts as free, and FinishSetup drops
            // such a return roller.
            qv_Log("%s: Can't find lump %s in part %s for caterpillar track #%d", track ? track->VehicleName() : "",
                   lump_name, part ? part->name.c_str() : "", track ? track->number : -1);
        }
        named = 1;
    } else {
        lump = own;
    }
    if (part && part->wheelIndex < 0 && own && own->parent) {
        // The track turns a part that is no vehicle wheel through a lump of its own above the part's lump,
        // which takes over the part lump's place.
        const std::string name = kQvTrackSpinLumpPrefix + part->name;
        auto* inserted = new QV::Lump(name.c_str());
        inserted->ownerType = own->ownerType;
        inserted->owner = own->owner;
        // The parent has to be read before the part's lump is hung under the new one, since that
        // changes whose child it is.
        QV::Lump* parent = own->parent;
        // The new lump takes the part lump's local matrix and the part lump gets identity, so the
        // two combined give the same pose as before. A part at local (0, 0.5, 2) stays there: the
        // new lump holds (0, 0.5, 2) and the part lump adds nothing. Turning the new lump then
        // turns the part about its own origin.
        inserted->SetMatrix(own->localMatrix);
        parent->AttachChild(inserted);
        inserted->AttachChild(own);
        qvM34 identity;
        qv_M34_SetIdentity(&identity);
        own->SetMatrix(identity);
        spinLump = inserted;
    }
    // left out(game/vehicles): marking the head of the part's rigid group as carrying a track wheel; no text
    // says what a rigid group is or what the mark changes, so there is nothing to build it from.
}

// Copying is deleted on the class, so slots are moved and swapped through this list. A field added
// to CTrackWheel has to be added here too, or it is lost when FinishSetup reorders a pair or makes
// a roller from a road wheel. CRoadWheel's wheel pointer is outside the list, since it belongs to
// the derived class.
void CTrackWheel::CopyFieldsFrom(const CTrackWheel& o) {
    track = o.track;
    kind = o.kind;
    part = o.part;
    lump = o.lump;
    spinLump = o.spinLump;
    named = o.named;
    radius = o.radius;
    matrixValid = o.matrixValid;
    relative = o.relative;
    centre = o.centre;
    tangentSide = o.tangentSide;
    arrival = o.arrival;
    departure = o.departure;
    arrivalAngle = o.arrivalAngle;
    departureAngle = o.departureAngle;
    firstSegment = o.firstSegment;
    afterArcSegment = o.afterArcSegment;
    spanLength = o.spanLength;
    spanDirY = o.spanDirY;
    spanDirZ = o.spanDirZ;
    sweep = o.sweep;
    arcLength = o.arcLength;
    correctedArcLength = o.correctedArcLength;
    chordFactor = o.chordFactor;
    directionSign = o.directionSign;
    sags = o.sags;
    pa = o.pa;
    pb = o.pb;
    pc = o.pc;
    anchorSpan = o.anchorSpan;
    lastInLoop = o.lastInLoop;
    slackShare = o.slackShare;
    centreDistance = o.centreDistance;
    warned = o.warned;
    anchorOut = o.anchorOut;
    rotatesWithTrack = o.rotatesWithTrack;
    synthetic = o.synthetic;
    noWrap = o.noWrap;
    mayDropOut = o.mayDropOut;
    next = o.next;
}

const qvV3& CTrackWheel::Centre() {
    if (!matrixValid) {
        // Identity is the fallback: without a wheel lump or a body lump the centre becomes (0, 0,
        // 0), and that result is cached like any other until matrixValid is cleared. The
        // translation is read from row 3 of the matrix.
        qv_M34_SetIdentity(&relative);
        QV::Lump* body = track ? track->BodyLump() : nullptr;
        if (lump && body) QV::Lump::GetRelativeMatrix(&relative, lump, body);
        centre = {relative.m[3][0], relative.m[3][1], relative.m[3][2]};
        matrixValid = 1;
    }
    return centre;
}

CRoadWheel::CRoadWheel(float radius_, CCaterpillarTrack* track_, CVehiclePart* part_)
    : CTrackWheel(track_, kTrackWheel_Road, part_, nullptr, radius_) {
    // Only a part with a wheel index of 0 or more is asked for its vehicle wheel. In the other
    // case the pointer stays null and the road wheel still takes part in the loop, so users of
    // GetComplicatedWheel must test for null.
    if (part_ && part_->wheelIndex >= 0) wheel = VehiclePart_GetWheel(part_);
    if (!wheel) {
        qv_Log("%s: Tried to set %s as a road wheel for a caterpillar track but this part isn't a wheel",
               track_ ? track_->VehicleName() : "", part_ ? part_->name.c_str() : "");
    }
}

// ---- Sounds ----------------------------------------------------------------------------------------------

float CaterpillarTrack_SoundVolume(const CaterpillarTrackSoundSettings& s, float v) {
    // Two straight lines in decibels that meet at the first speed. With settings {-20, 10, -10,
    // 50, 0}, speed 5 gives -20 + 10 * 5 / 10 = -15 dB, and speed 30 gives -10 + 20 / 40 * 10 = -5
    // dB. Nothing clamps the value above the top speed: 90 gives +10 dB, which
    // CaterpillarTrack_Gain then limits to a gain of 1.
    const float rest = s[0], speed1 = s[1], volume1 = s[2], top = s[3], volumeTop = s[4];
    if (v >= speed1) {
        const float span = top - speed1;
        // When the first and top speeds are equal there is no slope to follow, so the top volume
        // is taken instead of dividing by zero.
        return span != 0.0f ? volume1 + (v - speed1) / span * (volumeTop - volume1) : volumeTop;
    }
    return speed1 != 0.0f ? rest + (volume1 - rest) * v / speed1 : volume1;
}

// Amplitude decibels: the gain is 10 to the power dB / 20, so -20 dB gives 0.1 and -6 dB about
// 0.5.
float CaterpillarTrack_Gain(float decibels) { return decibels >= 0.0f ? 1.0f : std::pow(10.0f, decibels * 0.05f); }

// ---- One track -------------------------------------------------------------------------------------------

CCaterpillarTrack::CCaterpillarTrack(CCaterpillarTracks* list_, std::int32_t number_) : list(list_), number(number_) {}

CCaterpillarTrack::~CCaterpillarTrack() {
    // Members are destroyed only after this body has run, so without the explicit reset the damage
    // set would outlive the prototype deleted on the next line.
    damage.reset();  // the sections' link copies were cloned from the prototype's instances
    delete prototype;
}

CVehicle* CCaterpillarTrack::Vehicle() const { return list ? list->GetVehicle() : nullptr; }

const char* CCaterpillarTrack::VehicleName() const { return list ? list->VehicleName() : ""; }

QV::Lump* CCaterpillarTrack::BodyLump() const {
    // The rig's body lump (the vehicle's root lump once the vehicle is loaded).
    CVehicle* vehicle = Vehicle();
    const qvDynSimpleObject* body = vehicle ? Vehicle_Car(vehicle)->GetBody() : nullptr;
    if (body && body->lump) return body->lump;
    return vehicle ? Vehicle_Car(vehicle)->GetRootLump() : nullptr;
}

// Null for an index outside the instances made so far, which includes every index before the first
// laying and after DestroyInstances.
QV::Lump* CCaterpillarTrack::GetInstanceLump(std::int32_t n) const {
    if (n < 0 || n >= static_cast<std::int32_t>(instances.size())) return nullptr;
    return instances[static_cast<std::size_t>(n)].lump;
}

void CCaterpillarTrack::FinishSetup() {
    // 1. Wheels that found no lump take no part.
    const auto lumpless = [](const auto& wheel) { return !wheel->HasLump(); };
    roadWheels.erase(std::remove_if(roadWheels.begin(), roadWheels.end(), lumpless), roadWheels.end());
    returnRollers.erase(std::remove_if(returnRollers.begin(), returnRollers.end(), lumpless), returnRollers.end());
    // 2. The centre and floor, with the loop still empty.
    active.clear();
    // This has to come before the pairs are ordered, because a lone idler or drive wheel is
    // assigned to its slot by comparing its z with this centre.
    ComputeCentre();
    // 3. Road wheels front to back by z, return rollers back to front.
    if (roadWheels.size() < 2) {
        qv_Log("%s: There were only %d road wheel(s) for caterpillar track #%d (minimum is two)", VehicleName(),
               static_cast<int>(roadWheels.size()), number);
    }
    // Only the owning pointers move in the sort, so the wheels keep their addresses. Wheels at the
    // same z keep the order in which the parts added them.
    std::stable_sort(roadWheels.begin(), roadWheels.end(),
                     [](const auto& a, const auto& b) { return a->Centre().z < b->Centre().z; });
    // Descending z, the reverse of the road wheels, because the loop comes back over the top from
    // the greater z to the smaller.
    std::stable_sort(returnRollers.begin(), returnRollers.end(),
                     [](const auto& a, const auto& b) { return a->Centre().z > b->Centre().z; });
    // 4. The first slot of each pair holds the wheel further forward.
    const auto order = [this](CTrackWheel& first, CTrackWheel& second) {
        // After this step slot 0 holds the wheel with the greater z and slot 1 the one with the
        // smaller z. A lone wheel goes by the track centre: with the centre at z 0, a single drive
        // wheel at z -2 in slot 0 moves to slot 1. A lone wheel exactly at the centre stays where
        // it is.
        if (first.HasLump() && !second.HasLump()) {
            if (centre.z > first.Centre().z) {
                second.CopyFieldsFrom(first);
                // Clearing the lump alone is enough to empty a slot, since HasLump is what the
                // rest of the set-up tests; the other fields keep old values that must not be
                // read.
                first.lump = nullptr;
            }
        } else if (first.HasLump() && second.HasLump()) {
            if (second.Centre().z > first.Centre().z) {
                CTrackWheel held;
                held.CopyFieldsFrom(first);
                first.CopyFieldsFrom(second);
                second.CopyFieldsFrom(held);
            }
        } else if (second.HasLump()) {
            if (second.Centre().z > centre.z) {
                first.CopyFieldsFrom(second);
                second.lump = nullptr;
            }
        }
    };
    // The pairs must be settled before the loop is built: the loop stores the addresses of the
    // slots, and moving fields between slots afterwards would put the wrong wheel at a loop
    // position.
    order(idlers[0], idlers[1]);
    order(drives[0], drives[1]);
    // 6. The loop: front drive and idler, the road wheels, the rear idler and drive wheel, the rollers.
    loop.clear();
    // A track starts out taut and loses that only when it has a wheel in drive slot 0 or a return
    // roller while sagA is not zero. With neither of them it stays taut whatever its sag heights
    // are.
    taut = 1;
    if (drives[1].HasLump()) {
        drives[1].tangentSide = 1;
        drives[1].sags = 0;
        drives[1].rotatesWithTrack = 1;
        // The loop starts at the smaller z, runs along the road wheels to the greater z, takes the
        // idler and drive wheel of slot 0 there and returns over the rollers. The order of these
        // pushes is the order in which next links the wheels, so a wheel pushed elsewhere would
        // cross the path.
        loop.push_back(&drives[1]);
    }
    if (idlers[1].HasLump()) {
        idlers[1].tangentSide = 1;
        idlers[1].sags = 0;
        loop.push_back(&idlers[1]);
    }
    for (std::size_t k = 0; k < roadWheels.size(); ++k) {
        CRoadWheel* road = roadWheels[k].get();
        road->sags = 0;
        // The last road wheel gets side 4 and the others side 3, so three road wheels have 3, 3,
        // 4, and a single road wheel has 4.
        road->tangentSide = k + 1 == roadWheels.size() ? 4 : 3;
        loop.push_back(road);
    }
    if (idlers[0].HasLump()) {
        idlers[0].tangentSide = 2;
        idlers[0].sags = 0;
        loop.push_back(&idlers[0]);
    }
    if (drives[0].HasLump()) {
        taut = taut && sagA == 0.0f;
        drives[0].sags = taut ? 0 : 1;
        drives[0].tangentSide = 4;
        drives[0].rotatesWithTrack = 1;
        loop.push_back(&drives[0]);
    }
    // 5. Without drive wheels, road wheels of one size wrap like a flat belt over rollers of their own.
    if (!HasDriveWheel() && !roadWheels.empty()) {
        // This runs before the return rollers are put into the loop, so that the rollers made here
        // are picked up by the same pass. Each radius is compared with the first one only: 0.40,
        // 0.44 and 0.36 count as even although the last two differ by 0.08.
        const float first = roadWheels.front()->radius;
        const bool even = std::all_of(roadWheels.begin(), roadWheels.end(), [first](const auto& road) {
            return std::fabs(road->radius - first) <= kQvSyntheticRadiusTolerance;
        });
        if (even) {
            syntheticRollers = 1;
            // The first and last road wheels get no roller. Five road wheels give three rollers,
            // two give none, but the synthetic flag and the noWrap marks below are set in either
            // case.
            for (std::size_t k = 1; k + 1 < roadWheels.size(); ++k) {
                auto roller = std::make_unique<CReturnRoller>();
                // The roller shares the road wheel's lump, so its centre is that of the wheel. It
                // gives up the spin lump, which stays with the road wheel.
                roller->CopyFieldsFrom(*roadWheels[k]);
                roller->kind = kTrackWheel_ReturnRoller;
                roller->synthetic = 1;
                roller->spinLump = nullptr;
                roller->tangentSide = 4;
                roller->sags = 0;
                roller->lastInLoop = 0;
                // Road wheels are visited by rising z, so inserting at the front leaves these
                // rollers in falling z, as the loop needs. Road wheels 1, 2 and 3 become rollers
                // in the order 3, 2, 1.
                returnRollers.insert(returnRollers.begin(), std::move(roller));
            }
            roadWheels.front()->noWrap = 1;
            roadWheels.back()->noWrap = 1;
        }
    }
    for (const auto& roller : returnRollers) {
        taut = taut && sagA == 0.0f;
        roller->sags = !taut && !syntheticRollers ? 1 : 0;
        roller->tangentSide = 4;
        loop.push_back(roller.get());
    }
    for (std::size_t k = 0; k < loop.size(); ++k) {
        // The modulo links the last wheel back to the first and closes the chain; a loop of one
        // wheel links to itself, and with an empty loop the body never runs, so nothing is divided
        // by a size of zero.
        loop[k]->lastInLoop = k + 1 == loop.size() ? 1 : 0;
        loop[k]->next = loop[(k + 1) % loop.size()];
    }
    active = loop;
    if (drives[0].HasLump() && !drives[1].HasLump() && !syntheticRollers) drives[0].anchorSpan = 1;
    // 7. Two steps: the first fixes the nominal length and makes the segment instances.
    Step();
    Step();
    // 8. The track damage builds the thrown sections from the record and the break points.
    SetUpDamage();
    // The flag is set only after both layings above, so they ran with it clear on every road
    // wheel. A track with two road wheels or fewer never gets it.
    if (roadWheels.size() > 2 && !syntheticRollers) {
        for (const auto& road : roadWheels) road->mayDropOut = 1;
    }
}

// Reads the segment numbers the laying stored in the wheels, so the track must have been laid
// first; FinishSetup takes two steps before it sets up the damage. The points follow the loop's
// order and are neither sorted nor freed of duplicates here.
std::vector<std::int32_t> CCaterpillarTrack::BreakPoints() const {
    std::vector<std::int32_t> points{0};
    if (drives[1].HasLump()) points.push_back(drives[1].afterArcSegment - 1);
    if (!roadWheels.empty()) {
        points.push_back(roadWheels.front()->afterArcSegment);
        points.push_back(roadWheels.back()->firstSegment);
    }
    if (drives[0].HasLump()) {
        points.push_back(drives[0].firstSegment + 1);
        points.push_back(drives[0].afterArcSegment);
    } else if (!roadWheels.empty()) {
        points.push_back(roadWheels.back()->afterArcSegment);
    }
    if (!returnRollers.empty()) {
        for (const auto& roller : returnRollers) points.push_back(roller->afterArcSegment);
    } else if (!taut) {
        // A slack track without rollers gets one more point, halfway between the last point and
        // the end of the chain: a last point of 40 with 60 instances gives 50. The list starts
        // with 0, so back() has an element to read.
        points.push_back((points.back() + instanceCount) / 2);
    }
    return points;
}

// ---- The track list --------------------------------------------------------------------------------------

CCaterpillarTracks::~CCaterpillarTracks() = default;

const char* CCaterpillarTracks::VehicleName() const {
    return m_vehicle ? Vehicle_Car(m_vehicle)->GetVehicleName().c_str() : "";
}

CCaterpillarTrack* CCaterpillarTracks::GetTrack(std::int32_t n) const {
    if (n < 0 || n >= GetTrackCount()) return nullptr;
    return m_tracks[static_cast<std::size_t>(n)].get();
}

// Numbers below the wanted one are filled with undefined tracks, so that a track's index equals
// its number: asking for track 3 of an empty list makes 0 to 3. Tracks are held by pointer, so
// growing the list does not move those already made. The number must not be negative.
CCaterpillarTrack* CCaterpillarTracks::Slot(std::int32_t track) {
    while (GetTrackCount() <= track) {
        m_tracks.push_back(std::make_unique<CCaterpillarTrack>(this, GetTrackCount()));
    }
    return m_tracks[static_cast<std::size_t>(track)].get();
}

bool CCaterpillarTracks::CheckTrackNumber(std::int32_t track, const char* what) const {
    if (track >= 0 && track < GetTrackCount()) return true;
    qv_Log("%s: Tried to %s caterpillar track #%d, which is undefined", VehicleName(), what, track);
    return false;
}

void CCaterpillarTracks::Define(CVehicle* vehicle, const CVehicleCharacteristics* c, const std::string& folder) {
    m_vehicle = vehicle;
    if (!c) return;
    // The segment table has to come first, since it alone creates tracks; the tables after it only
    // fill in existing ones and skip numbers that have no slot.
    for (const CaterpillarTrackSegmentDefinition& entry : c->CaterpillarTrack_SegmentDefinition) {
        // The range is checked before Slot is called, because Slot would grow the list up to
        // whatever number the entry holds.
        if (entry.track < 0 || entry.track >= kCaterpillarTrackMaxTracks) {
            qv_Log("%s: Caterpillar track #%d is not a track a vehicle can have (0 to %d)", VehicleName(), entry.track,
                   kCaterpillarTrackMaxTracks - 1);
            continue;
        }
        CCaterpillarTrack* slot = Slot(entry.track);
        // The first successful definition of a number wins. An entry that failed on its spacing or
        // its model leaves the slot undefined, so a later entry with the same number can still
        // define it.
        if (slot->defined) {
            qv_Log("%s: Redefinition of caterpillar track #%d", VehicleName(), entry.track);
            continue;
        }
        const float spacing = entry.values[0];
        if (!Positive(spacing)) {
            // The laying loops would never advance (and divide by it).
            qv_Log("%s: Bad spacing %f for caterpillar track #%d", VehicleName(), static_cast<double>(spacing),
                   entry.track);
            continue;
        }
        QV::Lump* segment = nullptr;
        // A segment name names a file in the vehicle's folder: no climbing out, no drive, no absolute path.
        if (VehicleSetup_IsContentName(entry.name)) {
            QV::LumpContext context;
            context.imageTag = Config_GetVramProfileInt("cars");
            segment = QV::Lump::LoadFromFile((folder + entry.name + ".CNT").c_str(), context);
        }
        if (!segment) {
            qv_Log("%s: couldn't load segment %s for caterpillar track #%d", VehicleName(), entry.name.c_str(), entry.track);
            qv_Log("%s: Could not load segment data for caterpillar track #%d", VehicleName(), entry.track);
            continue;
        }
        // The track is filled in completely and only then replaces the slot's placeholder, which
        // destroys the placeholder; the slot pointer above must not be used after that. Track
        // wheels keep a raw pointer to their track, so they must be added after this function has
        // run.
        auto track = std::make_unique<CCaterpillarTrack>(this, entry.track);
        track->defined = 1;
        track->spacing = spacing;
        // A lateral offset that is not finite falls back to 0 instead of costing the vehicle the
        // whole track, unlike a bad spacing.
        track->lateralOffset = std::isfinite(entry.values[1]) ? entry.values[1] : 0.0f;
        track->prototype = segment;
        if (segment->GetObject()) {
            qvBox box{};
            // The predicate accepts only a lump without a parent, which is the root of the freshly
            // loaded segment. Only a return value of 0 sets the width from the box's x extent;
            // otherwise it stays 0.
            if (QV::Lump::GetHierarchyBounds(segment, &box, [](const QV::Lump* lump) { return lump->parent == nullptr; }) == 0) {
                track->width = box.max.x - box.min.x;
            }
        }
        m_tracks[static_cast<std::size_t>(entry.track)] = std::move(track);
    }
    // In this table and the ones below, a second entry for the same track overwrites the first,
    // whereas a second segment definition is refused.
    for (const CaterpillarTrackSagHeights& entry : c->CaterpillarTrack_SagHeights) {
        if (!CheckTrackNumber(entry.track, "add ambient sag heights to")) continue;
        CCaterpillarTrack* track = GetTrack(entry.track);
        track->sagA = entry.heights[0];
        track->sagB = entry.heights[1];
    }
    for (const CaterpillarTrackDamageMode& entry : c->CaterpillarTrack_DamageMode) {
        if (!CheckTrackNumber(entry.track, "define damage spec of")) continue;
        CCaterpillarTrack* track = GetTrack(entry.track);
        track->damageMode = entry.mode;
        track->damageFactor = entry.values[0];
        track->damageSecondFactor = entry.values[1];
    }
    for (const CaterpillarTrackDamageWobble& entry : c->CaterpillarTrack_DamageWobble) {
        if (!CheckTrackNumber(entry.track, "define wobble of")) continue;
        std::copy(std::begin(entry.values), std::end(entry.values), GetTrack(entry.track)->damageWobble.begin());
    }
    // The whine belongs to the vehicle as a whole, so it has one set of values, while the clunk
    // settings are kept per track.
    whineVolume = c->Damage_CaterpillarTrack_SoundWhineVolume;
    whinePitchSettings = c->Damage_CaterpillarTrack_SoundWhinePitch;
    for (const CaterpillarTrackSoundVolumes& entry : c->Damage_CaterpillarTrack_SoundClunkVolume) {
        if (!CheckTrackNumber(entry.track, "define sound factors of")) continue;
        std::copy(std::begin(entry.values), std::end(entry.values), GetTrack(entry.track)->clunk.begin());
    }
    for (const CaterpillarTrackSoundVolumes& entry : c->Damage_CaterpillarTrack_SoundHighSpeedClunkVolume) {
        if (!CheckTrackNumber(entry.track, "define sound factors of")) continue;
        std::copy(std::begin(entry.values), std::end(entry.values), GetTrack(entry.track)->highSpeedClunk.begin());
    }
}

bool CCaterpillarTracks::CheckWheel(std::int32_t track, float radius, const char* what) const {
    // The track number is tested before the radius, and either failure writes its own log line, so
    // the callers simply return.
    if (!CheckTrackNumber(track, what)) return false;
    if (Positive(radius)) return true;
    // Arcs of no radius would never advance their laying (and divide by it).
    qv_Log("%s: Bad radius %f for a wheel of caterpillar track #%d", VehicleName(), static_cast<double>(radius), track);
    return false;
}

void CCaterpillarTracks::AddRoadWheel(std::int32_t track, CVehiclePart* part, float radius) {
    if (!CheckWheel(track, radius, "add road wheel to")) return;
    CCaterpillarTrack* t = GetTrack(track);
    auto road = std::make_unique<CRoadWheel>(radius, t, part);
    // A part that is no vehicle wheel has a null wheel here; its road wheel is added to the track
    // all the same.
    if (road->wheel) road->wheel->MarkTrackRoadWheel();
    t->roadWheels.push_back(std::move(road));
}

namespace {

// Puts the wheel into the first free slot of the pair; false when both are taken.
template <typename Wheel>
bool TakeSlot(Wheel (&slots)[2], CCaterpillarTrack* track, CVehiclePart* part, const char* name, float radius) {
    for (Wheel& slot : slots) {
        if (slot.HasLump()) continue;
        // The wheel is built only once a free slot is found, because its constructor may insert a
        // lump into the part's tree, which must not happen for a wheel that is then refused. The
        // local wheel owns no lumps, so its end leaves the tree untouched.
        Wheel made(track, part, name, radius);
        slot.CopyFieldsFrom(made);
        // A wheel whose named lump is missing leaves the slot empty, as it was.
        return true;
    }
    return false;
}

}  // namespace

void CCaterpillarTracks::AddIdler(std::int32_t track, CVehiclePart* part, const char* lump_name, float radius) {
    if (!CheckWheel(track, radius, "add idler to")) return;
    CCaterpillarTrack* t = GetTrack(track);
    if (!TakeSlot(t->idlers, t, part, lump_name, radius)) {
        qv_Log("%s: Tried to add more than two idlers to caterpillar track #%d", VehicleName(), track);
    }
}

void CCaterpillarTracks::AddDriveWheel(std::int32_t track, CVehiclePart* part, const char* lump_name, float radius) {
    if (!CheckWheel(track, radius, "add drive wheel to")) return;
    CCaterpillarTrack* t = GetTrack(track);
    if (!TakeSlot(t->drives, t, part, lump_name, radius)) {
        qv_Log("%s: Tried to add more than two drive wheels to caterpillar track #%d", VehicleName(), track);
    }
}

void CCaterpillarTracks::AddReturnRoller(std::int32_t track, CVehiclePart* part, const char* lump_name, float radius) {
    if (!CheckWheel(track, radius, "add return roller to")) return;
    CCaterpillarTrack* t = GetTrack(track);
    // Rollers have no limit on their number. One whose named lump was not found is stored as well
    // and stays in the list until FinishSetup removes it.
    t->returnRollers.push_back(std::make_unique<CReturnRoller>(t, part, lump_name, radius));
}

void CCaterpillarTracks::AddSpeedDefinition(float factor, std::int32_t track, std::int32_t wheel) {
    if (!CheckTrackNumber(track, "add speed definition to")) return;
    // Only wheel indices 0 to 3 can set a track's speed, so a part that is no vehicle wheel, with
    // its negative index, is reported and left out.
    if (wheel < 0 || wheel > 3) {
        qv_Log("%s: Tried to add speed definition to wheel %d of caterpillar track #%d", VehicleName(), wheel, track);
        return;
    }
    // Definitions add up in a list and do not replace each other, and a factor that is not finite
    // is stored as 0.
    GetTrack(track)->speedDefinitions.push_back({std::isfinite(factor) ? factor : 0.0f, wheel});
}

void CCaterpillarTracks::AddWheelsFromParts(const std::vector<CVehiclePart*>& parts) {
    for (CVehiclePart* part : parts) {
        const CDamageParameters& p = part->parameters;
        if (p.CaterpillarTrack_RoadWheel.track != kQvNoCaterpillarTrack) {
            AddRoadWheel(p.CaterpillarTrack_RoadWheel.track, part, p.CaterpillarTrack_RoadWheel.radius);
        }
        // Idlers and drive wheels have two slots per track, filled in the order of arrival, so the
        // order of the parts and of these loops decides who gets in. A part with two plain idlers
        // and a named one for the same track fills both slots with the plain ones, and the named
        // one is refused.
        for (const TrackWheelEntry& e : p.CaterpillarTrack_Idler) AddIdler(e.track, part, nullptr, e.radius);
        for (const TrackWheelEntry& e : p.CaterpillarTrack_DriveWheel) AddDriveWheel(e.track, part, nullptr, e.radius);
        for (const TrackWheelEntry& e : p.CaterpillarTrack_ReturnRoller) AddReturnRoller(e.track, part, nullptr, e.radius);
        for (const NamedTrackWheelEntry& e : p.CaterpillarTrack_NamedIdler) AddIdler(e.track, part, e.lump.c_str(), e.radius);
        for (const NamedTrackWheelEntry& e : p.CaterpillarTrack_NamedDriveWheel) {
            AddDriveWheel(e.track, part, e.lump.c_str(), e.radius);
        }
        for (const NamedTrackWheelEntry& e : p.CaterpillarTrack_NamedReturnRoller) {
            AddReturnRoller(e.track, part, e.lump.c_str(), e.radius);
        }
        // This entry reuses the track wheel type: its radius field carries the speed factor, not a
        // length. A factor of 0 means the part defines no speed.
        const TrackWheelEntry& speed = p.CaterpillarTrack_DefinesSpeed;
        if (speed.track != kQvNoCaterpillarTrack && speed.radius != 0.0f) {
            AddSpeedDefinition(speed.radius, speed.track, part->wheelIndex);
        }
    }
}

void CCaterpillarTracks::FinishSetup() {
    // Run once, after the definitions and all the wheels are in: wheels added later would be
    // missing from the loop, which is built only here.
    for (const auto& track : m_tracks) track->FinishSetup();
}

void CCaterpillarTracks::StepAll() {
    for (const auto& track : m_tracks) track->Step();
}

void CCaterpillarTracks::DestroyInstances() {
    // Only the instances go; the prototype, the wheels and the loop stay with their track.
    // Clearing the list and the count together keeps GetInstanceLump and GetInstanceCount in
    // agreement and leaves no pointer to a deleted lump in the track's instance list.
    for (const auto& track : m_tracks) {
        for (CaterpillarTrackInstance& instance : track->instances) {
            delete instance.lump;
            instance.lump = nullptr;
        }
        track->instances.clear();
        track->instanceCount = 0;
    }
}
