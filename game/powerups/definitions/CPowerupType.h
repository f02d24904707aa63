// CPowerupType: one powerup type, the record its definition file ("<NAME>\<NAME>.xml" under the powerups'
// "Types" folder) is read into: the type block (CTypeParameters) with the chunk that configured it, the
// effects in file order, the version the file carries, and what the manager adds when it keeps the type:
// its upper-case name, the category and exclusivity name sets, the kind, and the 16-bit network id
// (0 until the manager numbers it).
//
// The kind is derived again after every "POWERUP" chunk (DeriveKind):
//   StandardDuration        timed, Duration = the game's standard duration; Accumulate unset -> 0
//   Duration set (not -1)   timed; Accumulate unset -> 0
//   ActivationCount != 0    activated (TimeCharge 0) or activated_fused; Accumulate unset -> 1
//   TimeCharge != 0         momentary, Duration = TimeCharge; Accumulate unset -> 1
//   none of these           the kind and Accumulate as read (instant unless set)
//
// Ownership: the manager owns its types; a type owns its effects. A type reaches its manager only through
// IPowerupTypeOwner.
//
// Threads: loaded on the race's set-up thread, read on the game-update thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/levels/NameHashSet.h"
#include "game/powerups/definitions/CPowerupEffectDefinition.h"
#include "game/powerups/parameters/CTypeParameters.h"
#include "game/tuning/ParameterChunkRunner.h"

class IPowerupTypeOwner;
class CPowerupTypeInstance;
class CVehicle;
namespace QV {
class CDataObject;
}

class CPowerupType {
public:
    // The version a type has before its file is read (and keeps when the file does not say).
    static constexpr float kNoVersion = 0.0f;

    CPowerupType(IPowerupTypeOwner* manager, const std::string& name);
    CPowerupType(const CPowerupType&) = delete;
    CPowerupType& operator=(const CPowerupType&) = delete;
    ~CPowerupType();

    // Reads "<folder>\<NAME>\<NAME>.xml" (NAME the type's upper-case name) through the definition reader,
    // stopping at a version not above `previousVersion`, then finalises the type; true when the version
    // read is above `previousVersion`. A file that cannot be opened or parsed is reported by the XML loader
    // and leaves the type as far as it was read (a missing file: version 0, defaults).
    bool Load(float previousVersion, const std::string& folder);
    // The name sets from the memberships, the network id when the type has none, the gifting tiers.
    void Finalise();
    // The kind from the block's durations and counts (see the header comment).
    void DeriveKind();
    // A new effect definition at the end, with the next serial number of the manager's counter (the
    // manager's counter, or 1, 2, ... of the type's own without a manager).
    CPowerupEffectDefinition& AddEffectDefinition();
    // Runs a "POWERUP" text on the type block, then derives the kind again.
    void RunTypeChunk(const std::u16string& text);

    // ---- Durations ----
    // MPDuration in a networked race when it is not negative, else Duration (seconds).
    float GetDuration() const;
    // That in whole milliseconds (saturated); 0 when it is negative.
    std::int32_t GetDurationMs() const;

    // ---- Prices ----
    // Price when it is not -1; otherwise the first value of tier PriceTier (from 1), stored into Price (-1
    // for a tier outside the table or a negative PriceTier).
    std::int32_t GetPrice();
    // floor(Price x 0.2); when that is negative and PriceTier >= 0, the second value of the tier.
    std::int32_t GetFullRefund() const;
    // The vehicle's player receives the full refund when it is at least 1 credit.
    void AwardCredits(CVehicle* vehicle) const;

    // ---- Collection and award (instances/CPowerupTypeAward.cpp, with the holders they fill) ----
    // Offers the type to the vehicle: true when the award was queued for the next step; false when it was
    // refused (an AI player and an activatable type it may not use, silently) or the vehicle is full (the
    // "full" notice and the refund).
    bool TryCollect(CVehicle* vehicle, const QV::CDataObject& data);
    // Gives the type now: held instances sharing an exclusivity group dropped, the local human's collection
    // noted, the powerup added to the holder its Scope names. The instance that holds it, or null.
    CPowerupTypeInstance* Award(CVehicle* vehicle, const QV::CDataObject& data);

    // ---- Kind tests ----
    std::int32_t GetKind() const { return parameters.Kind; }
    // Kinds 3 to 5: only they can be selected and activated by a driver.
    bool IsActivatable() const;
    // Timed or momentary.
    bool HasRunningTime() const;
    // Activatable and the driver may select it (not DisableManualActivation).
    bool IsSelectable() const { return IsActivatable() && !parameters.DisableManualActivation; }

    // ---- Memberships ----
    bool IsInCategory(std::uint32_t key) const { return m_categories.Contains(key); }
    bool SharesExclusivityWith(const CPowerupType& other) const { return m_exclusivity.SharesKeyWith(other.m_exclusivity); }
    const NameHashSet& GetCategories() const { return m_categories; }
    const NameHashSet& GetExclusivity() const { return m_exclusivity; }

    const std::string& GetName() const { return m_name; }
    float GetVersion() const { return m_version; }
    void SetVersion(float version) { m_version = version; }
    std::uint16_t GetNetworkId() const { return m_networkId; }
    // Numbers the type from the manager's counter when it has no id yet; the id.
    std::uint16_t EnsureNetworkId();
    IPowerupTypeOwner* GetManager() const { return m_manager; }
    const std::vector<std::unique_ptr<CPowerupEffectDefinition>>& GetEffects() const { return m_effects; }

    CTypeParameters parameters;

private:
    IPowerupTypeOwner* m_manager;
    std::string m_name;
    ParameterChunkRunner m_typeChunk{CTypeParameters::kClassName};
    std::vector<std::unique_ptr<CPowerupEffectDefinition>> m_effects;
    NameHashSet m_categories;
    NameHashSet m_exclusivity;
    float m_version = kNoVersion;
    std::uint16_t m_networkId = 0;
    int m_ownSerial = 1;  // the serial numbers of a type read without a manager
};
