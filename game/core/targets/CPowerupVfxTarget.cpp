/*
 * Plays visual effects for a powerup target and remembers them so they can be stopped later.
 * PlayAtAttachPoint and RecordEffect file records under the caller's key; StopEffects ends and
 * forgets one key's records, and the destructor stops whatever is left. Effects can also be bound
 * to floats inside the target: GetVfxInputs hands out their addresses and joins the registry,
 * whose refresh then calls RefreshVfxInputs to update them. The PowerupVfx_ functions play without
 * a record and only return a handle, where 0 means nothing started.
 */
#include "game/core/targets/CPowerupVfxTarget.h"

#include "game/core/targets/CPowerupVfxInputRegistry.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXTendrilObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/hash/qv_CRC32.h"

namespace {

// The position in this list is the input's index, and RefreshVfxInputs fills its values in the
// same order, so both must change together: index 3 is "velocity_y" and takes velocity.y.
constexpr const char* kQvInputNames[kPowerupVfxInputCount] = {"revs", "angular_vel_y", "velocity_x", "velocity_y",
                                                               "velocity_z"};

// Stop modes of the pooled effects: released at once, or left to fade out.
constexpr int kStopAtOnce = 1;
constexpr int kStopFading = 0;

void StopOnLump(QV::Lump* lump, int mode) {
    if (!lump) return;
    qvServiceUseGuard<QV::VFXManagerServer> vfx(QV::VFXManagerServer::Instance());
    if (vfx) vfx->StopEffectOnLump(lump, mode);
}

// A record's effect stopped: by its handle when it has one, else the effect on its lump.
void StopRecord(const PowerupVfxRecord& record) {
    // While a recording plays back the effects refuse the stop itself, but still let go of the target's
    // bound values, which may be about to go with it.
    const int mode = record.instantKill ? kStopAtOnce : kStopFading;
    // Spawn answers 0 when it starts nothing, so 0 cannot name an effect and the record's lump is
    // used instead.
    if (record.instance != 0) {
        qvServiceUseGuard<QV::VFXManagerServer> vfx(QV::VFXManagerServer::Instance());
        if (vfx) vfx->StopEffect(static_cast<std::uint32_t>(record.instance), mode);
        return;
    }
    StopOnLump(record.lump, mode);
}

// The rotation of the angles with each row scaled by the scale, at the position.
qvM34 Placement(const qvV3& position, const qvEulerAngles& angles, const qvV3& scale) {
    qvM34 m{};
    qv_Euler_ToMatrixRows(angles, &m, true);
    const float factors[3] = {scale.x, scale.y, scale.z};
    // Only rows 0 to 2 are scaled, so the position in row 3 is unaffected. A scale of (2, 1, 1)
    // doubles the first row alone.
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) m.m[row][column] *= factors[row];
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    return m;
}

std::uint32_t Spawn(const char* name, const qvM34& placement, QV::Lump* parent, float duration,
                    const std::vector<PowerupVfxInputBinding>* bindings) {
    if (qv_AR_IsPlayingBack() || !name || !name[0]) return 0;
    qvServiceUseGuard<QV::VFXManagerServer> vfx(QV::VFXManagerServer::Instance());
    if (!vfx) return 0;
    // This list lasts only for the call, but the value pointers copied into it lead to the
    // caller's floats, which must live as long as the effect reads them.
    std::vector<QV::VFXChannelBinding> channels;
    if (bindings) {
        for (const PowerupVfxInputBinding& binding : *bindings) channels.push_back({binding.name, binding.value, binding.type});
    }
    return vfx->SpawnEffect(duration, name, placement, parent, channels.empty() ? nullptr : channels.data(), channels.size());
}

std::uint32_t SpawnTendril(const char* name, const QV::VFXTendrilStart& start) {
    if (qv_AR_IsPlayingBack()) return 0;
    qvServiceUseGuard<QV::VFXManagerServer> vfx(QV::VFXManagerServer::Instance());
    return vfx ? vfx->SpawnTendril(name, start) : 0;
}

}  // namespace

CPowerupVfxTarget::CPowerupVfxTarget(const CPowerupVfxTarget& other)
    : m_effects(other.m_effects), m_inputs(other.m_inputs) {}

// The registration flag is not copied: the registry holds addresses, so the left side stays
// registered or not as it was.
CPowerupVfxTarget& CPowerupVfxTarget::operator=(const CPowerupVfxTarget& other) {
    if (this != &other) {
        m_effects = other.m_effects;
        m_inputs = other.m_inputs;
    }
    return *this;
}

CPowerupVfxTarget::~CPowerupVfxTarget() {
    // Stopped as an end action with its stop flag stops them: an instant-kill entry's at once. A network
    // re-simulation stops them too: their bound values go with the target.
    for (const auto& [key, records] : m_effects)
        for (const PowerupVfxRecord& record : records) StopRecord(record);
    // Removal takes the registry's lock and so waits for a refresh in progress; m_inputs goes only
    // after the list has dropped this target.
    UnregisterVfxInputs();
}

void CPowerupVfxTarget::PlayEntry(const PowerupVfxEntryRef& entry, const void* key, QV::Lump* chase, QV::Lump* target) {
    (void)key, (void)target;
    if (!chase || !entry.name || !entry.name[0]) return;
    // At the chase lump, for the entry's duration; not recorded: it runs out on its own.
    PowerupVfx_PlayByName(entry, {0.0f, 0.0f, 0.0f}, chase, entry.duration);
}

void CPowerupVfxTarget::PlayAtAttachPoint(const char* keyText, const qvV3& position, const qvEulerAngles& angles,
                                          const qvV3& scale, QV::Lump* parent, const void* key,
                                          const PowerupVfxEntryRef& entry, std::int32_t attachPointId,
                                          std::vector<PowerupVfxInputBinding>* bindings) {
    const qvM34 placement = Placement(position, angles, scale);
    // Shared by every effect of the target: the last play sets it.
    m_scaleFactor = scale.x * 0.1f;
    if (bindings) bindings->push_back({"scale_factor", &m_scaleFactor, kPowerupVfxInputFloat});
    // The name key covers both parts: key text "boost" with entry "flame" hashes "boost.flame". A
    // null part counts as empty, which keeps the dot.
    const std::string text = std::string(keyText ? keyText : "") + "." + (entry.name ? entry.name : "");
    const std::uint32_t nameKey = qv_CRC32(0, text.data(), text.size());
    auto found = m_effects.find(key);
    if (found != m_effects.end()) {
        const auto same = PowerupVfx_FindRecord(found->second, nameKey);
        if (same != found->second.end() && same->attachPointId == attachPointId) return;
    }
    PowerupVfxRecord record;
    record.lump = parent;
    record.entry = entry.entry;
    record.instantKill = entry.instantKill;
    // The record is kept even if this gives 0, for instance during playback; StopRecord then works
    // from the lump.
    record.instance = Spawn(entry.name, placement, parent, entry.duration, bindings);
    record.nameKey = nameKey;
    record.attachPointId = attachPointId;
    m_effects[key].push_back(record);
}

void CPowerupVfxTarget::GetVfxInputs(std::vector<PowerupVfxInputBinding>* out) {
    if (m_inputs.empty()) {
        // All inputs are added before any address is handed out, and later calls find the list
        // filled. Adding more afterwards could move the elements and leave bound effects with
        // dangling pointers.
        for (int i = 0; i < kPowerupVfxInputCount; ++i) m_inputs.push_back({i, kQvInputNames[i], 0.0f});
    }
    // Comes before the test of out, so a call with null still registers the target and starts its
    // refreshes.
    if (!m_registered) {
        CPowerupVfxInputRegistry::Get().Add(this);
        m_registered = true;
    }
    if (!out) return;
    // Taken by reference on purpose: the address must be that of the stored value, not of a loop
    // copy.
    for (PowerupVfxInput& input : m_inputs) out->push_back({input.name, &input.value, kPowerupVfxInputFloat});
}

// Runs under the registry's lock when called from RefreshAll, so the motion getters it calls must
// not use the registry.
void CPowerupVfxTarget::RefreshVfxInputs() {
    if (m_inputs.empty()) return;
    qvV3 angular{};
    qvV3 velocity{};
    GetAngularVelocity(&angular);
    GetLocalVelocity(&velocity);
    const float values[kPowerupVfxInputCount] = {GetRevs(), angular.y, velocity.x, velocity.y, velocity.z};
    for (PowerupVfxInput& input : m_inputs) {
        // The index is stored data, so it is checked before it reaches into the array; an input
        // outside the range keeps its old value.
        if (input.index >= 0 && input.index < kPowerupVfxInputCount) input.value = values[input.index];
    }
}

void CPowerupVfxTarget::UnregisterVfxInputs() {
    if (!m_registered) return;
    CPowerupVfxInputRegistry::Get().Remove(this);
    // Clearing the flag makes a second call harmless and lets a later GetVfxInputs register the
    // target again.
    m_registered = false;
}

bool CPowerupVfxTarget::SetEffectPosition(const qvV3& position, std::uintptr_t instance) {
    for (const auto& [key, records] : m_effects) {
        for (const PowerupVfxRecord& record : records) {
            // Records without a handle hold 0, so a search for 0 must not match them. True means
            // that a record has the handle, even when there is no effects manager to move it.
            if (record.instance != 0 && record.instance == instance) {
                qvServiceUseGuard<QV::VFXManagerServer> vfx(QV::VFXManagerServer::Instance());
                if (vfx) vfx->SetEffectPosition(static_cast<std::uint32_t>(record.instance), position);
                return true;
            }
        }
    }
    return false;
}

void CPowerupVfxTarget::StopEffects(const void* key, bool stop) {
    const auto found = m_effects.find(key);
    if (found == m_effects.end()) return;
    // A network re-simulation runs the end again: the effects stopped when the end first ran.
    if (stop && qv_Physics_GetResimulationMode() == 0) {
        for (const PowerupVfxRecord& record : found->second) StopRecord(record);
    }
    // The records go whether or not the effects were stopped. With stop false the effects run on,
    // and the destructor no longer knows of them.
    m_effects.erase(found);
}

// The pointer leads into m_effects, so it must not be kept past a StopEffects for the same key or
// the end of the target.
const std::vector<PowerupVfxRecord>* CPowerupVfxTarget::GetEffects(const void* key) const {
    const auto found = m_effects.find(key);
    return found == m_effects.end() ? nullptr : &found->second;
}

void CPowerupVfxTarget::RecordEffect(const void* key, const PowerupVfxRecord& record) {
    // Makes the key's list when it is new and, unlike PlayAtAttachPoint, does not look for a
    // repeat, so recording one effect twice stops it twice.
    m_effects[key].push_back(record);
}

// ---- Plays without records ---------------------------------------------------------------------------------

bool PowerupVfx_IsTendril(const char* name) {
    if (!name) return false;
    static constexpr char kMark[] = "tendrils.";
    const std::size_t length = std::strlen(name);
    const std::size_t mark = sizeof kMark - 1;
    // Finds the mark anywhere and in any letter case, so "fx.Tendrils.arc" counts. Adding mark to
    // i, rather than subtracting it from length, keeps the unsigned sum right for short names:
    // with 5 characters, 0 + 9 <= 5 fails at once.
    for (std::size_t i = 0; i + mark <= length; ++i) {
        if (strncasecmp(name + i, kMark, mark) == 0) return true;
    }
    return false;
}

std::vector<PowerupVfxRecord>::const_iterator PowerupVfx_FindRecord(const std::vector<PowerupVfxRecord>& records,
                                                                    std::uint32_t nameKey) {
    // Gives the first record with the key; the result must be compared with the end of the same
    // vector that was passed in.
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->nameKey == nameKey) return it;
    }
    return records.end();
}

std::uint32_t PowerupVfx_PlayByName(const PowerupVfxEntryRef& entry, const qvV3& position, QV::Lump* parent, float duration) {
    if (PowerupVfx_IsTendril(entry.name)) {
        // Both ends of the tendril hang on the parent, so without one there is nothing to attach
        // it to.
        if (!parent) return 0;
        // From the parent to the position: the far end is the position in the parent's frame.
        qvM34 world{};
        parent->GetWorldMatrix(&world);
        QV::VFXTendrilStart start;
        start.from = parent;
        start.to = parent;
        start.toOffset = {position.x - world.m[3][0], position.y - world.m[3][1], position.z - world.m[3][2]};
        return SpawnTendril(entry.name, start);
    }
    // An identity rotation at unit scale, so the effect is only moved to the position.
    qvM34 placement{};
    placement.m[0][0] = placement.m[1][1] = placement.m[2][2] = 1.0f;
    placement.m[3][0] = position.x;
    placement.m[3][1] = position.y;
    placement.m[3][2] = position.z;
    return Spawn(entry.name, placement, parent, duration, nullptr);
}

std::uint32_t PowerupVfx_PlayTendril(const PowerupVfxEntryRef& entry, const qvV3& attachPosition, float duration,
                                     QV::Lump* source, QV::Lump* target, const qvV3& targetOffset) {
    (void)duration;  // a tendril runs its script's own lifetime
    // Needs a lump at each end, as the tendril follows both. The name is not tested for the
    // tendril mark here; choosing this call is up to the caller.
    if (!source || !target) return 0;
    QV::VFXTendrilStart start;
    start.from = source;
    start.to = target;
    start.fromOffset = attachPosition;  // turned with the source as it follows it
    start.toOffset = targetOffset;
    return SpawnTendril(entry.name, start);
}

std::uint32_t PowerupVfx_PlayAtPlacement(const char* name, const qvV3& position, const qvEulerAngles& angles,
                                         const qvV3& scale, float duration, QV::Lump* parent) {
    // Binds no inputs and files no record, so a caller that wants to stop this effect by handle
    // must keep the result.
    return Spawn(name, Placement(position, angles, scale), parent, duration, nullptr);
}
