#include "game/tuning/CGameParameters.h"

#include <cmath>
#include <iterator>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/tuning/PropertyDeclare.h"

namespace {

// Every position of the class, reserved ones included.
constexpr int kQvGameParameterPositions = 518;

#define QV_GAME_PARAMETER(Kind, Name, ...) +1
#define QV_GAME_PARAMETER_MAP(Name, Key, Value) +1
#define QV_GAME_PARAMETER_LIST(Name, Element) +1
#define QV_GAME_PARAMETER_FLOATS(Name, Count) +1
#define QV_GAME_PARAMETER_RESERVED(Name) +1
constexpr int kQvGameParameterCount = 0
#include "game/tuning/CGameParameters.def"
    ;
#undef QV_GAME_PARAMETER
#undef QV_GAME_PARAMETER_MAP
#undef QV_GAME_PARAMETER_LIST
#undef QV_GAME_PARAMETER_FLOATS
#undef QV_GAME_PARAMETER_RESERVED
static_assert(kQvGameParameterCount == kQvGameParameterPositions, "a position of CGameParameters is missing");

// A text that keeps what it holds when the class is cleared (no default is applied to it).
#define QV_PROPERTY_KEPT_TEXT(Class, Name, ...) QV_PROPERTY_TEXT_KEPT(Class, Name)
#define QV_GAME_PARAMETER(Kind, Name, ...) QV_PROPERTY_##Kind(CGameParameters, Name, __VA_ARGS__),
#define QV_GAME_PARAMETER_MAP(Name, Key, Value) \
    QV_PROPERTY_CONTAINER(CGameParameters, Name, kGet, kQvParamMapCodec_##Key##_##Value),
#define QV_GAME_PARAMETER_FLOATS(Name, Count) QV_PROPERTY_FLOATS(CGameParameters, Name),
#define QV_GAME_PARAMETER_LIST(Name, Element) QV_PROPERTY_CONTAINER(CGameParameters, Name, kGet, kQvParamListCodec_##Element),
#define QV_GAME_PARAMETER_RESERVED(Name)
constexpr PropertyRow kGameParameterRows[] = {
#include "game/tuning/CGameParameters.def"
};
#undef QV_GAME_PARAMETER
#undef QV_GAME_PARAMETER_MAP
#undef QV_GAME_PARAMETER_LIST
#undef QV_GAME_PARAMETER_FLOATS
#undef QV_GAME_PARAMETER_RESERVED
// The pedestrian block: the blood colour tables, the splatter and splat sheets, the bonus thresholds, the
// push speeds, random teleporting, the helium effect and the oil colour (27); the gravity, collision, repair, wheel and health groups, four values the class needs itself, and the
// camera and part-culling values (120); the damage impact, deformation, splitting and token, detaching,
// trailer and ejection groups (175); the part checking, part culling and coarse culling values (10); the
// bonus thresholds that impact motion codes, the crush clamp and the mid-air test read (23); the squeaks of
// parts hanging on joints (8) and their slams (6); the pedestrian-surfing bonus (3); the pinball and
// small-object speed limits (3); the speed curves of the damaged wheels' sounds (72); the volume and pitch
// spread of a part's return (2); the race's win-screen wait and network toughness normaliser (2); the flag
// man's default offset and model (2); the players' display-name limit and its ending (2); the upgrade token
// chance's weighting and factors (4); the pedestrians' thickness against vehicle weapons (1); the bonus
// multipliers, chances and sustained time the players' credits read (5); the start grid's pitches, clearances
// and initial shift (5); the kill combo and strike run the players read (5); the speeds of the kill and
// vehicle impact texts (11); the crash sounds' least gap and repair decay, the skid sounds and the recovery
// sounds (23); the least speed of a pedestrian-surfing contact (1); a lying driver figure's way back to its
// seat (3); the mug camera's static thresholds (1); the water splashes' two speeds and two effects (4).
static_assert(std::size(kGameParameterRows) ==
                  27 + 120 + 175 + 10 + 23 + 8 + 6 + 3 + 3 + 72 + 2 + 2 + 2 + 2 + 4 + 1 + 5 + 5 + 5 + 11 + 23 + 1 + 3 + 1 + 4,
              "the filled positions of CGameParameters changed");

}  // namespace

const PropertyClassInfo CGameParameters::kClassInfo = QV_PARAMETER_CLASS_INFO(CGameParameters, true, kGameParameterRows);

CGameParameters::CGameParameters() : CParameterObject(kClassInfo) { Construct(); }

CGameParameters* CGameParameters::Current() {
    return static_cast<CGameParameters*>(PropertyClassRegistry_CurrentObject(kClassName));
}

void CGameParameters::OnChanged() {
    HeadOnCosAngle = std::cos(Bonus_HeadOn_Angle * kQvDegToRad);
    TailRamCosAngle = std::cos(Bonus_TailRam_Angle * kQvDegToRad);
}

void CGameParameters::SetDefaults() {
    Set(SystemsDamage_UnitDestroyThreshold, 0.1f);
    Set(SystemsDamage_ControlAffectationSteeringValue, 0.2f);
    Set(SystemsDamage_ControlAffectationSteeringMaxRate, 2.0f);
}

bool CGameParameters::FindBloodColour(const char* name, qvColour& out) const {
    if (!name) return false;
    const auto found = Ped_BloodColour.find(name);
    if (found == Ped_BloodColour.end()) return false;
    out = found->second;
    return true;
}

CGameParameters* GameParameters_Current() {
    if (CParameterObject* race = PropertyClassRegistry_Record().race_game_parameters.load(std::memory_order_acquire)) {
        return static_cast<CGameParameters*>(race);
    }
    return CGameParameters::Current();
}

void GameParameters_PublishForRace(CGameParameters* parameters) {
    PropertyClassRegistry_Record().race_game_parameters.store(parameters, std::memory_order_release);
}
