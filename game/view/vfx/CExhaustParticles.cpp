/*
 * Turns engine controls and water contact into the smoke, underwater effect and bubble sound of
 * each exhaust pipe. Initialise reads the texts and BindControls the controls; Setup then builds
 * the emitters, without which Update does nothing. Each Update writes the shared amount, damage
 * and health values, moves every emitter with its anchor and then settles it as wet or dry. The
 * emitters hold plain pointers to effects that live under the vehicle's lump, and count a
 * reference only on their bubble channel.
 */
#include "game/view/vfx/CExhaustParticles.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/maths/vector/qv_Euler.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "game/vehicles/structure/shape/PartAnchor.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/view/vfx/VfxAnchors.h"

namespace {

// A missing control reads as 0, so without a throttle or revs control the amount is 0, and without
// a damage control the health is 1.
float ControlFloat(const qvDynRigControl* control) { return control ? control->GetFloat() : 0.0f; }

// The fallback covers a missing key or an empty value; text that is no number comes out of strtof
// as 0, not as the fallback.
float ReadFloat(const std::string& text, const char* key, float fallback) {
    std::string value;
    if (!qv_Text_GetValue(&value, key, text) || value.empty()) return fallback;
    return std::strtof(value.c_str(), nullptr);
}

qvV3 WorldPosition(const QV::Lump* lump) {
    qvM34 world;
    lump->GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

}  // namespace

CExhaustParticles::CExhaustParticles(std::string className, IVfxAnchorsManagerUserInterface* anchors)
    : m_className(std::move(className)), m_anchors(anchors) {}

CExhaustParticles::~CExhaustParticles() { Cleanup(); }

int CExhaustParticles::Initialise(void* parameters) {
    const auto* args = static_cast<const qvDynRigAttachmentArgs*>(parameters);
    const std::string text = args && args->definition ? args->definition : "";
    std::string value;
    if (qv_Text_GetValue(&value, "vfx", text)) m_vfx = value;
    if (qv_Text_GetValue(&value, "underwater_vfx", text)) m_underwaterVfx = value;
    if (qv_Text_GetValue(&value, "anchor", text)) m_anchor = value;
    // An empty sound name keeps the default, whereas an empty "vfx" or "underwater_vfx" is stored
    // and means no such effect in SetupFor.
    if (qv_Text_GetValue(&value, "underwater_sfx", text) && !value.empty()) m_underwaterSfx = value;
    m_multiplier = ReadFloat(text, "multiplier", 1.0f);
    m_neutralMultiplier = ReadFloat(text, "neutral_multiplier", 1.0f);
    return 0;
}

void CExhaustParticles::BindControls() {
    if (!rig) return;
    m_revs = rig->GetControl("ENGINE_REVS");
    m_load = rig->GetControl("ENGINE_LOAD");
    m_throttle = rig->GetControl("ENGINE_THROTTLE");
    m_damage = rig->GetControl("EXHAUST_DAMAGE");
    m_gear = rig->GetControl("GEAR");
    m_handBrake = rig->GetControl("HAND_BRAKE");
}

void CExhaustParticles::HandleCommand(const char* command) {
    if (!command) return;
    if (strcasecmp(command, "setup") == 0) Setup();
    else if (strcasecmp(command, "cleanup") == 0) Cleanup();
}

// Each row is one of the effect's own axes after the turn, so scaling row by row stretches the
// effect along its own axes. The offset is added in the vehicle's space, neither turned nor
// scaled: at (1, 0.5, -2) with offset (0, 0, -0.1), row 3 becomes (1, 0.5, -2.1).
qvM34 CExhaustParticles::PlacementOf(const CLuaVfxAttachPoint& point, const qvV3& at) {
    qvM34 m{};
    qv_Euler_ToMatrixRows(qv_Euler_FromAxisTurns(point.angle, static_cast<std::uint8_t>(point.order)), &m, true);
    const float scale[3] = {point.scale.x, point.scale.y, point.scale.z};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) m.m[row][column] *= scale[row];
    m.m[3][0] = at.x + point.offset.x;
    m.m[3][1] = at.y + point.offset.y;
    m.m[3][2] = at.z + point.offset.z;
    return m;
}

QV::VFXInstance* CExhaustParticles::MakeEffect(const std::string& name, QV::Lump* parent, QV::Lump*& lump) {
    QV_ASSERT_MSG(parent, "an exhaust effect hangs from a lump of the car");
    auto* instance = new QV::VFXInstance();
    lump = QV::Lump::CreateWithObject(name.c_str(), instance);
    instance->Release();  // the lump holds it
    instance->SetEffect(name.c_str());
    parent->AttachChild(lump);
    // The addresses are members of this object, shared by all pipes, so one write in Update serves
    // every effect. They don't point into the Emitter, which SetupFor copies into the vector
    // afterwards.
    instance->BindParameter("amount", &m_amount, QV::kVFXParameterFloat);
    instance->BindParameter("damage", &m_damageValue, QV::kVFXParameterFloat);
    instance->BindParameter("health", &m_health, QV::kVFXParameterFloat);
    return instance;
}

void CExhaustParticles::StartEffect(QV::VFXInstance* instance) {
    // An instance without an effect (a name the effects do not know) is never queued.
    if (!instance || !instance->effect || qv_AR_IsPlayingBack() || instance->IsPlaying()) return;
    instance->QueueStart();
}

void CExhaustParticles::Setup() {
    QV::Lump* lump = rig && rig->GetBody() ? rig->GetBody()->lump : nullptr;
    // The owner pointer is cast only when the low byte of the type says vehicle. For anything else
    // SetupFor receives nulls, which makes no emitters but still uses up the one set-up.
    CVehicle* vehicle = lump && (lump->ownerType & 0xFFu) == kVehicleLumpOwnerType ? static_cast<CVehicle*>(lump->owner) : nullptr;
    SetupFor(vehicle ? lump : nullptr, vehicle ? vehicle->GetName() : nullptr, vehicle ? &vehicle->structure : nullptr);
}

void CExhaustParticles::SetupFor(QV::Lump* lump, const char* vehicleName, CCarStructure* structure) {
    if (m_setupDone) return;
    // Marked before the checks below, so an attempt that fails on a missing lump, name or anchor
    // is not repeated by a later "setup".
    m_setupDone = 1;
    if (!lump || !vehicleName || !m_anchors || m_anchor.empty()) return;
    m_vehicleLump = lump;
    // The vehicle's anchors (its own file's with the default file's "default", else the default file's);
    // an anchor name never registered, or one the vehicle lacks, gives no emitters.
    std::int32_t id = 0;
    if (!m_anchors->FindAnchorId(m_anchor.c_str(), id)) return;
    CVfxVehicleAnchors table;
    m_anchors->BuildVehicleAnchors(vehicleName, table);
    const auto anchor = table.anchors.find(id);
    if (anchor == table.anchors.end() || !anchor->second) return;
    const CVfxAnchorPoints& points = *anchor->second;
    for (const auto& [id, point] : points.points) {
        // A point without a lump name, or whose lump is not found, leaves the position at zero,
        // which is the vehicle lump's origin.
        QV::Lump* holder = point->lump_name.empty() ? nullptr : QV::Lump::FindByName(lump, point->lump_name.c_str());
        qvV3 at{0.0f, 0.0f, 0.0f};
        if (holder && holder != lump) {
            qvM34 relative;
            // The effect lumps become children of the vehicle's lump, so the position has to be in
            // that lump's space. Only the translation is taken; the holder's own turn doesn't
            // affect the effect.
            QV::Lump::GetRelativeMatrix(&relative, holder, lump);
            at = {relative.m[3][0], relative.m[3][1], relative.m[3][2]};
        }
        Emitter emitter;
        emitter.placement = PlacementOf(*point, at);
        // The anchor is bound at the lump's position without the point's offset. The offset is
        // kept in the emitter and added each time the position is read back; binding with it
        // included would count it twice.
        if (structure) PartAnchor_Bind(&emitter.anchor, structure, at, nullptr);
        if (emitter.anchor.primaryPart || emitter.anchor.secondaryPart) {
            // The part that holds the point carries it from now on (a point no part takes stays where its
            // lump put it).
            emitter.anchored = true;
            emitter.offset = point->offset;
            const qvV3 riding = PartAnchor_GetPosition(&emitter.anchor);
            emitter.placement.m[3][0] = riding.x + point->offset.x;
            emitter.placement.m[3][1] = riding.y + point->offset.y;
            emitter.placement.m[3][2] = riding.z + point->offset.z;
        }
        if (!m_vfx.empty()) emitter.normal = MakeEffect(m_vfx, lump, emitter.normalLump);
        if (!m_underwaterVfx.empty()) {
            emitter.underwater = MakeEffect(m_underwaterVfx, lump, emitter.underwaterLump);
            // An emitter begins in state 0, the dry one, so the underwater effect must be idle
            // until GoUnderwater starts it.
            emitter.underwater->Stop(0);
        }
        for (QV::Lump* effectLump : {emitter.normalLump, emitter.underwaterLump})
            if (effectLump) effectLump->SetMatrix(emitter.placement);
        m_emitters.push_back(emitter);
    }
}

// Gives back the reference taken in GoUnderwater, stopping the channel first if it still sounds.
// During replay playback the channel and its pointer are both kept, and a later call outside
// playback releases them.
void CExhaustParticles::ReleaseBubbles(Emitter& emitter) {
    if (!emitter.bubbles || qv_AR_IsPlayingBack()) return;
    if (!qv_SoundChannel_IsFinished(emitter.bubbles)) qv_SoundChannel_Stop(emitter.bubbles);
    qv_SoundChannel_Release(emitter.bubbles);
    emitter.bubbles = nullptr;
}

// m_setupDone stays set, so a "setup" after this builds no new emitters and Update returns at
// once.
void CExhaustParticles::Cleanup() {
    for (Emitter& emitter : m_emitters) ReleaseBubbles(emitter);
    m_emitters.clear();
    m_started = 0;
}

// Throttle 0.8 and revs 0.9 give a base of 0.72. In gear with a multiplier of 1.5 that is 1.08,
// cut to 1; out of gear with a neutral multiplier of 0.5 it is 0.36. Only the upper end is
// limited. A submersion of exactly 1 still gives an amount; only more than 1 gives 0.
float CExhaustParticles::ComputeAmount(float submersion) const {
    if (submersion > 1.0f) return 0.0f;
    const float base = ControlFloat(m_throttle) * ControlFloat(m_revs);
    const bool inGear = m_gear && m_gear->word != 0u && ControlFloat(m_handBrake) == 0.0f;
    // A neutral multiplier of exactly 1, which is also the default, counts as not set:
    // m_multiplier then applies out of gear too.
    const float factor = m_neutralMultiplier == 1.0f || inGear ? m_multiplier : m_neutralMultiplier;
    return std::min(factor * base, 1.0f);
}

// Called on every wet step, so the effects are swapped only when the state changes. The bubbles
// are tested apart from the state, which is what lets a sound that failed to start be tried again.
void CExhaustParticles::GoUnderwater(Emitter& emitter) {
    if (emitter.state != 1) {
        emitter.state = 1;
        if (emitter.normal && !qv_AR_IsPlayingBack()) emitter.normal->Stop(0);
        StartEffect(emitter.underwater);
    }
    if (!emitter.bubbles && emitter.underwaterLump && !qv_AR_IsPlayingBack()) {
        // A missing sound is looked for again at the next step.
        if (qvSoundChannel* channel = qv_SoundSet_PlayOnLump(nullptr, m_underwaterSfx.c_str(), emitter.underwaterLump)) {
            // The emitter keeps the pointer across steps, so it takes its own reference;
            // ReleaseBubbles is the counterpart.
            qv_SoundChannel_AddRef(channel);
            emitter.bubbles = channel;
        }
    }
}

void CExhaustParticles::GoDry(Emitter& emitter) {
    if (emitter.state == 1) {
        emitter.state = 0;
        if (emitter.underwater && !qv_AR_IsPlayingBack()) emitter.underwater->Stop(0);
        StartEffect(emitter.normal);
    }
    // Outside the state test on purpose of order: a channel kept through playback, when the state
    // may already have gone dry, is still released on the first dry step after it.
    ReleaseBubbles(emitter);
}

void CExhaustParticles::FollowAnchor(Emitter& emitter) {
    if (!emitter.anchored) return;
    // A pipe whose point was knocked out of the mesh shows no smoke.
    if (emitter.normalLump) {
        // Tested before the early return below, so the smoke's visibility is refreshed even in a
        // step where the anchor reports no update.
        if (PartAnchor_IsHidden(&emitter.anchor)) {
            emitter.normalLump->flags |= kHiddenFlag;
        } else {
            emitter.normalLump->flags &= ~kHiddenFlag;
        }
    }
    if (!PartAnchor_Update(&emitter.anchor, nullptr)) return;
    const qvV3 riding = PartAnchor_GetPosition(&emitter.anchor);
    // Only the translation row is rewritten; the turn and scale from PlacementOf stay as they
    // were.
    emitter.placement.m[3][0] = riding.x + emitter.offset.x;
    emitter.placement.m[3][1] = riding.y + emitter.offset.y;
    emitter.placement.m[3][2] = riding.z + emitter.offset.z;
    for (QV::Lump* effectLump : {emitter.normalLump, emitter.underwaterLump})
        if (effectLump) effectLump->SetMatrix(emitter.placement);
}

void CExhaustParticles::Update() {
    if (m_emitters.empty() || !m_vehicleLump) return;
    // The smoke starts at the first update, not at the set-up: the race's set-up runs on a worker while
    // the frame's effects update goes through the started effects and reads their lumps, and the updates
    // run where the effects update is waited for. A started effect is the effects update's from then on.
    if (!m_started) {
        m_started = 1;
        for (Emitter& emitter : m_emitters)
            if (emitter.state == 0) StartEffect(emitter.normal);
    }
    const qvPhysicsObject* body = m_vehicleLump->physicsObject;
    // The start above comes before these checks, so the pipes of a frozen or hidden vehicle have
    // their effects started as well; only the values and water state wait.
    if (!body || body->frozen) return;
    if ((m_vehicleLump->flags & kHiddenFlag) || !(m_vehicleLump->flags & 0x1u)) return;
    m_damageValue = ControlFloat(m_damage);
    m_health = 1.0f - m_damageValue;
    const float w = body->submerged;
    m_amount = ComputeAmount(w);
    const qvV3 n{body->waterPlane.x, body->waterPlane.y, body->waterPlane.z};
    // The lumps are moved before the water test below, which reads their world positions; the
    // other way round it would judge a pipe by where it was one step ago.
    for (Emitter& emitter : m_emitters) FollowAnchor(emitter);
    for (Emitter& emitter : m_emitters) {
        if (w <= 0.0f) {
            GoDry(emitter);
        } else if (w >= 1.0f) {
            GoUnderwater(emitter);
        } else {
            QV::Lump* pipe = emitter.normalLump ? emitter.normalLump : emitter.underwaterLump;
            // Height of the pipe over the water plane. With normal (0, 1, 0) and w = 2, a pipe at
            // y = 2.03 has h = 0.03, below kWetHeight, and is wet; at y = 2.1 it is dry. An
            // emitter with neither lump gets 1 and so counts as dry.
            const float h = pipe ? qv_V3_Dot(n, WorldPosition(pipe)) - body->waterPlane.w : 1.0f;
            if (h < kWetHeight) GoUnderwater(emitter);
            else GoDry(emitter);
        }
    }
}

void ExhaustParticles_Register(IVfxAnchorsManagerUserInterface* anchors) {
    qvClassFactory::Register<CExhaustParticles>(CExhaustParticles::kClassName, anchors);
}
