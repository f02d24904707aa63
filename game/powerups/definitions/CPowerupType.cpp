/*
 * Fills a powerup type from its definition file and answers questions about its duration, kind,
 * price and refund. Load drives the reader, which calls back into RunTypeChunk and
 * AddEffectDefinition as it meets elements; Finalise then builds the name sets from the
 * memberships those chunks left in the parameter block. The duration and price queries read the
 * same block, and GetPrice may write its result back into it.
 */
#include "game/powerups/definitions/CPowerupType.h"

#include <cmath>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/race/RaceActivity.h"
#include "game/powerups/general/CPowerupGeneralData.h"
#include "game/powerups/general/CPowerupGeneralDataManager.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/vehicle/shared/VehicleText.h"

#include "engine/files/xml/qv_XMLHandler.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/race/IInteractiveTutorial.h"
#include "game/powerups/PowerupTime.h"
#include "game/powerups/definitions/PowerupXMLHandler.h"
#include "game/powerups/definitions/IPowerupTypeOwner.h"
#include "game/tuning/CGameParameters.h"

CPowerupType::CPowerupType(IPowerupTypeOwner* manager, const std::string& name) : m_manager(manager), m_name(name) {}

CPowerupType::~CPowerupType() = default;

bool CPowerupType::Load(float previousVersion, const std::string& folder) {
    // No separator is added after the folder, so it has to end with one: "Types\" and NITRO give
    // "Types\NITRO\NITRO.xml".
    const std::string path = folder + m_name + "\\" + m_name + ".xml";
    _PowerupXMLHandler reader(previousVersion, m_manager, this);
    reader.SetSourceName(path);
    reader.SetObjectName(m_name);
    XML2_Load(QV::XMLPath(path), reader, false);
    // Runs however far the reader got, so a type whose file was missing or stopped early still
    // gets its name sets and, with a manager, a network id.
    Finalise();
    return m_version > previousVersion;
}

void CPowerupType::Finalise() {
    // Both sets are emptied before they are filled, so finalising again after the memberships
    // change leaves no old names behind.
    m_categories.Clear();
    for (const std::string& name : parameters.CategoryMembership) m_categories.InsertName(name);
    m_exclusivity.Clear();
    for (const std::string& name : parameters.ExclusivityMembership) m_exclusivity.InsertName(name);
    EnsureNetworkId();
}

std::uint16_t CPowerupType::EnsureNetworkId() {
    // Zero marks a type without a number, so repeated calls take just one id from the manager's
    // counter; without a manager the id stays 0.
    if (m_networkId == 0 && m_manager) m_networkId = m_manager->NextTypeId();
    return m_networkId;
}

void CPowerupType::DeriveKind() {
    // The first matching rule wins. A Duration of 0 counts as set and gives a timed type; with
    // Duration at -1, ActivationCount 3 and TimeCharge 2 give activated_fused, because TimeCharge
    // on its own is tested last. An Accumulate set by the file is kept in each case.
    CTypeParameters& p = parameters;
    if (p.StandardDuration) {
        const CGameParameters* game = CGameParameters::Current();
        p.Kind = kPowerupTimed;
        p.Duration = game ? game->Powerup_StandardDuration : 0.0f;
        if (p.Accumulate == CTypeParameters::kNotSet) p.Accumulate = 0;
    } else if (p.Duration != static_cast<float>(CTypeParameters::kNotSet)) {
        p.Kind = kPowerupTimed;
        if (p.Accumulate == CTypeParameters::kNotSet) p.Accumulate = 0;
    } else if (p.ActivationCount != 0) {
        p.Kind = p.TimeCharge == 0.0f ? kPowerupActivated : kPowerupActivatedFused;
        if (p.Accumulate == CTypeParameters::kNotSet) p.Accumulate = 1;
    } else if (p.TimeCharge != 0.0f) {
        p.Kind = kPowerupMomentary;
        p.Duration = p.TimeCharge;
        if (p.Accumulate == CTypeParameters::kNotSet) p.Accumulate = 1;
    }
}

CPowerupEffectDefinition& CPowerupType::AddEffectDefinition() {
    const int serial = m_manager ? m_manager->TakeEffectSerial() : m_ownSerial++;
    // Each definition has its own heap allocation, so the reader's pointers to earlier effects
    // stay valid while this vector grows.
    m_effects.push_back(std::make_unique<CPowerupEffectDefinition>(this, serial));
    return *m_effects.back();
}

void CPowerupType::RunTypeChunk(const std::u16string& text) {
    m_typeChunk.RunText(text, &parameters);
    DeriveKind();
}

float CPowerupType::GetDuration() const {
    const ICurrentRace* race = ICurrentRace::Get();
    // A networked duration of 0 still replaces Duration; a negative one falls through to it.
    if (race && race->IsInNetworkSession() && parameters.MPDuration >= 0.0f) return parameters.MPDuration;
    return parameters.Duration;
}

std::int32_t CPowerupType::GetDurationMs() const {
    const float duration = GetDuration();
    return duration < 0.0f ? 0 : Powerup_SecondsToMs(duration);
}

bool CPowerupType::IsActivatable() const {
    const std::int32_t kind = parameters.Kind;
    return kind == kPowerupActivated || kind == kPowerupMomentary || kind == kPowerupActivatedFused;
}

bool CPowerupType::HasRunningTime() const {
    return parameters.Kind == kPowerupTimed || parameters.Kind == kPowerupMomentary;
}

// ---- Prices ------------------------------------------------------------------------------------------------

namespace {

// The share of the price a full vehicle is refunded.
constexpr float kQvRefundShare = 0.2f;

}  // namespace

std::int32_t CPowerupType::GetPrice() {
    if (parameters.Price != CTypeParameters::kNotSet) return parameters.Price;
    if (parameters.PriceTier < 0) return parameters.Price;
    const CPowerupGeneralData* data = Powerups_GetGeneralData();
    // Storing the value makes later calls return at the first test. If the lookup yields -1, Price
    // still reads as unset and the next call looks again.
    parameters.Price = data ? data->GetTierFirst(parameters.PriceTier) : CPowerupGeneralData::kNoTierValue;
    return parameters.Price;
}

std::int32_t CPowerupType::GetFullRefund() const {
    // Rounding is downwards: a price of 499 gives 99.8 and so 99. An unset price of -1 gives -0.2,
    // which floors to -1 and leads on to the tier's second value.
    const auto refund = static_cast<std::int32_t>(std::floor(static_cast<float>(parameters.Price) * kQvRefundShare));
    if (refund >= 0 || parameters.PriceTier < 0) return refund;
    const CPowerupGeneralData* data = Powerups_GetGeneralData();
    return data ? data->GetTierSecond(parameters.PriceTier) : CPowerupGeneralData::kNoTierValue;
}

void CPowerupType::AwardCredits(CVehicle* vehicle) const {
    IVehicleOwner* owner = vehicle ? vehicle->GetOwner() : nullptr;
    const std::int32_t refund = GetFullRefund();
    // A price of 4 refunds floor(0.8) = 0, so the owner is not called at all.
    if (owner && refund >= 1) owner->AwardCredits(refund);
}
