#include "game/pedtypes/CLuaPedTypeParameters.h"

#include "game/pedtypes/PedTypeReport.h"
#include "game/tuning/CGameParameters.h"

namespace {

// A ped is scared for at least this long, in seconds.
constexpr float kMinScaredDuration = 2.0f;

}  // namespace

CLuaPedTypeParameters::CLuaPedTypeParameters() {
    if (const CGameParameters* parameters = CGameParameters::Current())
        LimbRippingOmega = parameters->Ped_LimbRippingOmega;
    // left out(game/rules): "CreditsForKill" from the "credits" of the balancing entry "ped_killed" (the
    // balancing table is reached through the race, which a record built while the types load cannot ask).
    // left out(game/pedtypes): the blood loss, blood spurt, damage material and effect records, and the Lua
    // reader and dump of the record.
}

void CLuaPedTypeParameters::SetTimeBetweenSplats(float seconds) {
    TimeBetweenSplats = seconds;
    const float ms = seconds * 1000.0f;
    // Saturated: a script's huge or negative value must not overflow the conversion.
    std::int32_t whole = kMinSplatIntervalMs;
    if (ms >= 2147483520.0f) whole = 2147483520;
    else if (ms > static_cast<float>(kMinSplatIntervalMs)) whole = static_cast<std::int32_t>(ms);
    SplatIntervalMs = whole < kMinSplatIntervalMs ? kMinSplatIntervalMs : whole;
}

void CLuaPedTypeParameters::SetBreakableTorsoReplacement(const std::string& path) {
    const std::string prefix = kPedsFolderPrefix;
    BreakableTorso_Replacement = path.compare(0, prefix.size(), prefix) == 0 ? path : prefix + path;
}

void CLuaPedTypeParameters::TakeBaseCopies() {
    BaseKillForce = KillForce;
    BaseSplatForce = SplatForce;
    BaseJointWeakness_Head = JointWeakness_Head;
    BaseJointWeakness_Arms = JointWeakness_Arms;
    BaseJointWeakness_Legs = JointWeakness_Legs;
}

bool CLuaPedTypeParameters::Validate() const {
    bool ok = true;
    if (BodyformName.empty()) {
        PedType_Report("Parameters BoyformName is empty ...");
        ok = false;
    }
    if (Scared_CarSeenRangeScalerFromBehind < 0.0f || Scared_CarSeenRangeScalerFromBehind > 1.0f) {
        PedType_Report("Parameters RangeScaredScalerFromBehind must be between 0 and 1...");
        ok = false;
    }
    if (Scared_Duration < kMinScaredDuration) {
        PedType_Report("Parameters DurationToBeScared must be greater or equal to 2 seconds");
        ok = false;
    }
    if (SoundName.Samples.empty()) PedType_Report("Parameters SoundName is empty - NO SOUNDS will be played");
    // left out(game/pedtypes): the effects map's loading and its reports.
    return ok;
}
