/*
 * Turns world positions into on-screen markers or edge-pointing angles for each local player. Each
 * pass collects the viewers, then the special objects and, if the race asks for them, the
 * checkpoints, and walks every pairing of viewer and item. A visible pairing is projected into
 * that player's view and its type, rotation and position are published through setters that keep
 * the player's record in step with the properties. The target pass must run before the checkpoint
 * pass, because the number of target records decides where the checkpoint keys begin. Setup has to
 * run once before the per-frame update does anything.
 */
#include "game/hud/elements/CTargetLocatorLuaHud.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/hud/CPlayerAnnouncer.h"
#include "game/hud/IHudElementHost.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedAppData.h"
#include "game/players/CGamePlayer.h"
#include "game/race/CGameRace.h"
#include "game/race/rules/CGameRules.h"
#include "game/rules/properties/RecordedProperties.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

#include <cmath>
#include <set>
#include <utility>

namespace {

constexpr float kQvLocatorPi = 3.14159265358979f;
// This is 180 / pi; the angle is worked out in radians and published in degrees.
constexpr float kQvLocatorDegreesPerRadian = 57.29578f;
// Below this ratio of the vertical to the horizontal part the direction counts as straight sideways.
constexpr float kQvLocatorSideways = 1.4210855e-14f;

qvV3 LocatorLumpPosition(const QV::Lump& lump) {
    qvM34 world{};
    lump.GetWorldMatrix(&world);
    // The matrix keeps its translation in the last row, m[3].
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

// The height of the model of the ped that owns the lump (its skinned model's box), 0 for any other lump.
float LocatorPedHeight(const QV::Lump* lump) {
    const CPed* ped = lump ? Lump_GetPed(lump) : nullptr;
    const CPedBodyForm* form = ped ? ped->GetType().GetBodyForm() : nullptr;
    return form ? 2.0f * form->GetHalfHeight() : 0.0f;
}

// The top of the box that the object owning the lump gives, in the lump's space; 0 without one.
float LocatorObjectTop(const QV::Lump* lump) {
    auto* owner = lump ? static_cast<qvIDynInstance*>(lump->dynamicsInstance) : nullptr;
    qvBox box;
    // The box is read only after GetObjectBounds has reported success; otherwise the height is 0.
    return owner && owner->GetObjectBounds(lump, &box) ? box.max.y : 0.0f;
}

// The viewers are gathered afresh for each update, since a player's vehicle and next checkpoint
// can change between frames.
std::vector<CTargetLocatorLuaHud::Viewer> LocatorViewers(const IHudElementHost& hud) {
    static const std::uint32_t nextKey = RecordedProperties_Key("next_checkpoint_index");
    std::vector<CTargetLocatorLuaHud::Viewer> viewers;
    for (const auto& [player, announcer] : hud.GetAnnouncers()) {
        CTargetLocatorLuaHud::Viewer viewer;
        viewer.index = announcer->GetIndex();
        CVehicle* vehicle = const_cast<CGamePlayer*>(player)->GetVehicle();
        viewer.hasVehicle = vehicle != nullptr;
        viewer.ownLump = vehicle ? vehicle->GetLump() : nullptr;
        // A missing property gives 0, which CheckpointPass takes as "no next checkpoint".
        viewer.nextCheckpoint = static_cast<std::uint32_t>(player->GetProperties().GetS32(nextKey, 0));
        viewers.push_back(viewer);
    }
    return viewers;
}

SettingKey LocatorKey(const char* prefix, std::int32_t n, std::int32_t k) { return HudKey(prefix, n, k); }

void LocatorChanged(std::int32_t n, std::int32_t k) { Hud_Invalidate(LocatorKey("target_locator_item_invalidate[", n, k)); }

}  // namespace

float CTargetLocatorLuaHud::TargetHeight(std::int32_t kind, const QV::Lump* lump) {
    switch (kind) {
        case 2:
            return LocatorPedHeight(lump);
        case 3:
            return kMarkerHeight;
        case 5:
            return LocatorObjectTop(lump);
        default:
            return 0.0f;
    }
}

// An empty projector is replaced by Hud_ProjectToView, so Locate can call m_projector without a
// test.
CTargetLocatorLuaHud::CTargetLocatorLuaHud(const IHudElementHost& hud, HudProjector projector)
    : m_hud(hud), m_projector(projector ? std::move(projector) : HudProjector(&Hud_ProjectToView)) {}

// Creates empty per-player maps under consecutive keys: 2 targets and 3 checkpoints give target
// keys 1 and 2 and checkpoint keys 3, 4 and 5. Earlier records are dropped, so each marker starts
// again as never published.
void CTargetLocatorLuaHud::Setup(std::size_t targets, std::size_t checkpoints, HudLayoutScale scale) {
    m_targetItems.clear();
    m_checkpointItems.clear();
    m_active = true;
    m_scale = scale;
    for (std::size_t k = 1; k <= targets; ++k) m_targetItems[static_cast<std::int32_t>(k)];
    for (std::size_t c = 1; c <= checkpoints; ++c) m_checkpointItems[static_cast<std::int32_t>(targets + c)];
}

// Without a race, rules or track the counts are 0, yet the element still becomes active. The
// counts are just a start, because the passes add records for keys they have not met.
void CTargetLocatorLuaHud::Initialise() {
    const CGameRace* race = CGameRace::GetCurrent();
    const CGameRules* rules = race ? race->GetRules() : nullptr;
    const CGameTrack* track = race ? race->GetTrack() : nullptr;
    Setup(rules ? rules->GetSpecialObjects().size() : 0, track ? track->GetCheckpoints().size() : 0,
          Hud_GetLayoutScale());
}

void CTargetLocatorLuaHud::UpdateAll(IHudElementHost& hud) {
    if (!m_active) return;
    const CGameRace* race = CGameRace::GetCurrent();
    if (!race) return;
    const std::vector<Viewer> viewers = LocatorViewers(hud);
    std::vector<Target> targets;
    if (const CGameRules* rules = race->GetRules()) {
        for (const CGameRules::SpecialObject& object : rules->GetSpecialObjects()) {
            Target target;
            target.lump = object.lump;
            target.kind = object.highlight;
            if (object.lump) target.point = LocatorLumpPosition(*object.lump);
            target.point.y += TargetHeight(object.highlight, object.lump);
            // An object without a lump is still added, so the keys keep following the positions in
            // the rules' list; TargetPass hides it.
            targets.push_back(target);
        }
    }
    // This leaves exactly one record per listed target, which CheckpointPass relies on for its
    // first key.
    TargetPass(targets, viewers);
    if (!race->GetRaceOptions().checkpointsOnTargetLocator) return;
    std::vector<Checkpoint> checkpoints;
    if (const CGameTrack* track = race->GetTrack()) {
        for (const auto& source : track->GetCheckpoints()) {
            Checkpoint checkpoint;
            checkpoint.number = source->Number;
            // The checkpoints a player may be sent to are the shown ones.
            checkpoint.active = source->Shown && source->BaseLump;
            checkpoint.displayState = source->DisplayState;
            // A checkpoint without a base lump keeps the zero point, but it is inactive and so
            // never located.
            if (source->BaseLump) checkpoint.point = LocatorLumpPosition(*source->BaseLump);
            checkpoints.push_back(checkpoint);
        }
    }
    CheckpointPass(checkpoints, viewers);
}

void CTargetLocatorLuaHud::TargetPass(const std::vector<Target>& targets, const std::vector<Viewer>& viewers) {
    std::int32_t k = 0;
    for (const Target& target : targets) {
        ++k;
        PerViewer& records = m_targetItems[k];
        for (const Viewer& viewer : viewers) {
            // The first access creates a record with visibility -1, which differs from both 0 and
            // 1, so the first state is published whichever it is.
            CTargetLocatorItem& record = records[viewer.index];
            const bool own = target.lump && target.lump == viewer.ownLump;
            // Hidden when the target is the viewer's own vehicle, when the viewer has no vehicle,
            // or when the object has no lump. Locate is skipped, so type, rotation and position
            // keep their last values.
            if (own || !viewer.hasVehicle || !target.lump) {
                if (record.visibility != 0) SetItemVisibility(viewer.index, k, record, 0);
                continue;
            }
            if (record.visibility != 1) SetItemVisibility(viewer.index, k, record, 1);
            Locate(viewer.index, record, k, target.kind, target.point);
        }
    }
    // Keys beyond the list left it: hidden for each player that still shows them, then forgotten.
    for (auto it = m_targetItems.upper_bound(k); it != m_targetItems.end();) {
        // The hidden state has to go out before the erase, because the record is what tells which
        // players still show the marker. If the list shrinks from 3 objects to 2, key 3 is handled
        // here.
        for (auto& [index, record] : it->second)
            if (record.visibility != 0) SetItemVisibility(index, it->first, record, 0);
        it = m_targetItems.erase(it);
    }
}

void CTargetLocatorLuaHud::CheckpointPass(const std::vector<Checkpoint>& checkpoints, const std::vector<Viewer>& viewers) {
    // Target keys run from 1 without gaps after TargetPass, so their count plus one is the first
    // free key.
    const std::int32_t first = static_cast<std::int32_t>(m_targetItems.size()) + 1;
    // Each player's shown checkpoints take consecutive keys from the first one after the targets.
    for (const Viewer& viewer : viewers) {
        std::int32_t key = first;
        for (const Checkpoint& checkpoint : checkpoints) {
            CTargetLocatorItem& record = m_checkpointItems[key][viewer.index];
            if (!checkpoint.active) continue;
            // The test against 0 keeps a player without a next checkpoint from matching a
            // checkpoint numbered 0.
            const bool next = viewer.nextCheckpoint != 0 &&
                              viewer.nextCheckpoint == static_cast<std::uint32_t>(checkpoint.number);
            // A display state of 1 marks the checkpoint even when it is not the player's next one.
            // With first = 3, next checkpoint 5 and checkpoint 4 in state 1, checkpoint 4 takes
            // key 3 and checkpoint 5 takes key 4.
            if ((next || checkpoint.displayState == 1) && viewer.hasVehicle) {
                // The height goes onto a copy, because the same checkpoint is visited again for
                // the next viewer.
                qvV3 point = checkpoint.point;
                point.y += kMarkerHeight;
                Locate(viewer.index, record, key, 3, point);
                if (record.visibility != 1) SetItemVisibility(viewer.index, key, record, 1);
                // The key advances only for a marked checkpoint, so the keys in use stay
                // consecutive.
                ++key;
            } else if (record.visibility != 0) {
                SetItemVisibility(viewer.index, key, record, 0);
            }
        }
    }
}

void CTargetLocatorLuaHud::Locate(std::int32_t n, CTargetLocatorItem& record, std::int32_t k, std::int32_t kind,
                                  const qvV3& point) {
    if (kind != record.type) SetItemType(n, k, record, kind);
    // The point in the player's view, from the view's centre in layout units (y down).
    const HudProjection projected = m_projector(n - 1, point);
    // The bounds leave out 0 and include the full width and height. The view number passed to the
    // projector is n - 1, as HUD indices start at 1.
    const bool inside = projected.x > 0.0f && projected.x <= static_cast<float>(projected.width) && projected.y > 0.0f &&
                        projected.y <= static_cast<float>(projected.height);
    // In a 1280 by 720 view with scale 1, the point (960, 180) becomes x = 320, y = -180: right of
    // the centre and above it.
    float x = (projected.x - static_cast<float>(projected.width / 2)) * m_scale.x;
    float y = (projected.y - static_cast<float>(projected.height / 2)) * m_scale.y;
    if (projected.w < 0.0f) {
        // Behind the camera the point comes out mirrored through the centre.
        x = -x;
        y = -y;
    }
    // A w of exactly 0 is neither mirrored nor on screen, so such a marker is parked like one
    // outside the view.
    const bool onScreen = inside && projected.w > 0.0f;

    // Clockwise from screen-up.
    const float length = std::sqrt(x * x + y * y);
    // e is the rightward and d the upward part of the unit direction; y grows downward, hence the
    // minus sign.
    const float e = x / length;
    const float d = -y / length;
    float a;
    // The quotient e / d is formed only when d is not vanishingly small beside e, which keeps the
    // division away from zero.
    if (std::fabs(d) > std::fabs(e) * kQvLocatorSideways) {
        a = qv_ATan(e / d);
        // The arctangent covers just the upper half, so a downward direction is moved by half a
        // turn. x = 100, y = 100 gives -45 degrees and becomes 135, down to the right; x = -100, y
        // = 100 gives 45 and becomes -135.
        if (d < 0.0f) a = a > 0.0f ? a - kQvLocatorPi : a + kQvLocatorPi;
    } else {
        // With y = 0, a target to the right gives 90 degrees and one to the left gives -90.
        a = ((d >= 0.0f) == (e >= 0.0f)) ? kQvLocatorPi / 2.0f : -kQvLocatorPi / 2.0f;
    }
    if (onScreen) {
        // A snapped marker is upright, so a rotation left from its time outside the view is reset
        // once.
        if (record.rotation != 0.0f) SetItemRotation(n, k, record, 0.0f);
        SetItemPosition(n, k, record, 1, x, y);
    } else {
        const float degrees = a * kQvLocatorDegreesPerRadian;
        if (!(record.rotation == degrees)) SetItemRotation(n, k, record, degrees);
        // The parked position is always 0, 0, so while the target stays outside the view only the
        // rotation changes.
        SetItemPosition(n, k, record, 0, 0.0f, 0.0f);
    }
    record.type = kind;
}

// This setter and those for rotation and visibility write without comparing; their callers test
// the record first. The record is updated even if there is no such property, so the value is not
// offered again until it differs.
void CTargetLocatorLuaHud::SetItemType(std::int32_t n, std::int32_t k, CTargetLocatorItem& record, std::int32_t value) {
    record.type = value;
    if (CZorvProperty* property = Hud_PropertyByKey(LocatorKey("target_locator_item_type[", n, k))) property->setS32(value);
    LocatorChanged(n, k);
}

void CTargetLocatorLuaHud::SetItemRotation(std::int32_t n, std::int32_t k, CTargetLocatorItem& record, float value) {
    record.rotation = value;
    if (CZorvProperty* property = Hud_PropertyByKey(LocatorKey("target_locator_item_rotation[", n, k)))
        property->setFloat(value);
    LocatorChanged(n, k);
}

void CTargetLocatorLuaHud::SetItemVisibility(std::int32_t n, std::int32_t k, CTargetLocatorItem& record,
                                             std::int32_t value) {
    record.visibility = value;
    if (CZorvProperty* property = Hud_PropertyByKey(LocatorKey("target_locator_item_visibility[", n, k)))
        property->setBool(value == 1);
    LocatorChanged(n, k);
}

void CTargetLocatorLuaHud::SetItemPosition(std::int32_t n, std::int32_t k, CTargetLocatorItem& record, std::int32_t snap,
                                           float x, float y) {
    // Unlike the other setters this one compares for itself. snap starts at -1, so the first call
    // gets through even for a marker parked at 0, 0.
    if (snap == record.snap && x == record.x && y == record.y) return;
    // A marker that moves within the view keeps snap at 1 and rewrites just its coordinates.
    if (snap != record.snap) {
        record.snap = snap;
        if (CZorvProperty* property = Hud_PropertyByKey(LocatorKey("target_locator_item_snap_to_position[", n, k)))
            property->setBool(snap == 1);
    }
    record.x = x;
    record.y = y;
    if (CZorvProperty* property = Hud_PropertyByKey(LocatorKey("target_position_x[", n, k))) property->setFloat(x);
    if (CZorvProperty* property = Hud_PropertyByKey(LocatorKey("target_position_y[", n, k))) property->setFloat(y);
    // One invalidate follows all the writes, so the menu is not told of a new x before y is in
    // place.
    LocatorChanged(n, k);
}
