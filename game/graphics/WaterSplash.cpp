/*
 * Gives bodies in water their splashes: entry and exit sounds, an impact effect, a loop sound, and
 * a wake of quads with a kick-up effect. WaterSplash_OnContact finds or takes the body's handler
 * in a pool of fixed size and passes it the submersion; WaterSplash_UpdateAll rebuilds the wakes
 * and takes back handlers that have finished. Handlers move between a free list and a map keyed by
 * body, under one recursive lock, and pass through Release on their way back to the free list.
 */
#include "game/graphics/WaterSplash.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/decal/qv_ArrayModels.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormMeasure.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Time.h"
#include "game/core/race/RaceActivity.h"
#include "game/tuning/CGameParameters.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTinySquared = 1.4210855e-14f;
// The owner-type byte of a vehicle's lumps.
constexpr std::uint32_t kVehicleOwnerTag = 32;
// The effects' stop mode that takes every emitter away now.
constexpr int kStopAtOnce = 1;

float Length(const qvV3& v) { return std::sqrt(qv_V3_Dot(v, v)); }

float BoxVolume(const qvBox& b) { return (b.max.x - b.min.x) * (b.max.y - b.min.y) * (b.max.z - b.min.z); }

// Treats p as a point: the rows of m are the axes, and row 3, the position, is added at the end.
qvV3 Transform(const qvV3& p, const qvM34& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// The object's place on the water plane.
qvV3 OnPlane(const qvV3& p, const qvV4& plane) {
    const qvV3 n{plane.x, plane.y, plane.z};
    // The signed distance from the plane, on which the dot product of n and p equals w; n must
    // have length 1 for the result to land on it. With plane (0, 1, 0, 2) the point (3, 5, 1) is 3
    // above and goes to (3, 2, 1).
    const float above = qv_V3_Dot(n, p) - plane.w;
    return {p.x - n.x * above, p.y - n.y * above, p.z - n.z * above};
}

const qvForm* FirstPolyhedron(const qvShape* shape) {
    for (const qvForm* form = shape ? shape->forms : nullptr; form; form = form->next) {
        if (form->type == QV_FORM_POLYHEDRON || form->type == QV_FORM_ROUNDED_POLYHEDRON) return form;
    }
    return nullptr;
}

// The polygon where the plane cuts the box placed by the matrix, in order round the plane; empty when all
// corners lie on one side.
std::vector<qvV3> CutPolygon(const qvBox& box, const qvM34& world, const qvV4& plane) {
    qvV3 corners[8];
    float side[8];
    const qvV3 n{plane.x, plane.y, plane.z};
    int above = 0;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose the maximum over the minimum for x, y and z, so corner 5 has
        // the largest x, the smallest y and the largest z.
        const qvV3 local{(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y, (i & 4) ? box.max.z : box.min.z};
        corners[i] = Transform(local, world);
        side[i] = qv_V3_Dot(n, corners[i]) - plane.w;
        // A corner exactly on the plane counts as above; the edge test below uses the same rule,
        // so the two agree on what is cut.
        if (side[i] >= 0.0f) ++above;
    }
    std::vector<qvV3> points;
    // Past this line at least one edge crosses the plane, so the division by the number of points
    // below cannot be by zero.
    if (above == 0 || above == 8) return points;
    // The twelve edges join corners one bit apart.
    for (int a = 0; a < 8; ++a) {
        for (int bit = 1; bit < 8; bit <<= 1) {
            const int b = a | bit;
            // When a already has the bit, b is a itself. Skipping that visits each edge once, from
            // its lower-numbered corner.
            if (b == a) continue;
            if ((side[a] >= 0.0f) == (side[b] >= 0.0f)) continue;
            // One side is at least 0 and the other below 0, so the difference is never 0. With
            // sides 1 and -3, t is 0.25, a quarter of the way from a to b.
            const float t = side[a] / (side[a] - side[b]);
            const qvV3& p = corners[a];
            const qvV3& q = corners[b];
            points.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.z + (q.z - p.z) * t});
        }
    }
    // In order round the centre, in the plane's own axes (the cut of a box is convex).
    qvV3 centre{};
    for (const qvV3& p : points) qv_V3_Add(&centre, p);
    qv_V3_Scale(&centre, 1.0f / static_cast<float>(points.size()));
    // The cross product shrinks to nothing when both vectors are parallel, so a plane whose normal
    // is close to the y axis, such as level water, is measured against the x axis instead.
    qvV3 u = std::fabs(n.y) < 0.9f ? qv_V3_CrossOf(n, qvV3{0.0f, 1.0f, 0.0f}) : qv_V3_CrossOf(n, qvV3{1.0f, 0.0f, 0.0f});
    qv_V3_Scale(&u, 1.0f / Length(u));
    const qvV3 v = qv_V3_CrossOf(n, u);
    const auto angle = [&](const qvV3& p) {
        const qvV3 d{p.x - centre.x, p.y - centre.y, p.z - centre.z};
        return std::atan2(qv_V3_Dot(d, v), qv_V3_Dot(d, u));
    };
    std::sort(points.begin(), points.end(), [&](const qvV3& a, const qvV3& b) { return angle(a) < angle(b); });
    return points;
}

// ---- The pool ----

// The pool's map names bodies by address: a body whose lump dies while it is mapped is taken out first.
class BodyWatch : public QV::LumpLifeCycleListener {
public:
    void OnLumpCreated(QV::Lump*) override {}
    void OnLumpDestroyed(QV::Lump* lump) override;
};

// A handler is owned either by free or by inUse, so the two sizes add up to the number of handlers
// made. The keys of inUse are plain addresses and own nothing.
struct Pool {
    // Recursive: lumps the pool itself deletes are reported to its watch.
    std::recursive_mutex lock;
    std::vector<std::unique_ptr<WaterSplashHandler>> free;
    std::map<qvPhysicsObject*, std::unique_ptr<WaterSplashHandler>> inUse;
    // Every splash lump hangs under this lump of the pool's, hung under the race's root while the pool
    // lives: the splashes of the vehicles (which outlive the level) never go with the level's tree. Made
    // with the pool and deleted with it (the engine heap it comes from is gone at the process's exit).
    QV::Lump* root = nullptr;
    BodyWatch watch;
    bool watching = false;
};

// The pool is made at the first call, and the language makes that first call sound across threads.
Pool& ThePool() {
    static Pool pool;
    return pool;
}

// The pool's lump, read without the pool's lock (the handlers ask for it while the pool updates them).
std::atomic<QV::Lump*> g_splashRoot{nullptr};

void BodyWatch::OnLumpDestroyed(QV::Lump* lump) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    Pool& pool = ThePool();
    std::lock_guard<std::recursive_mutex> hold(pool.lock);
    auto it = pool.inUse.find(body);
    if (it == pool.inUse.end()) return;
    // Released while the map still owns the handler, so that it drops its pointer to the body
    // before it can be handed to another one.
    it->second->Release();
    pool.free.push_back(std::move(it->second));
    pool.inUse.erase(it);
}

}  // namespace

// Chooses the measure by the form's type. A cuboid uses its bounds and a polyhedron its hull; when
// either is missing the volume is 0, which the callers take as a form that adds nothing.
float WaterSplash_FormVolume(const qvForm& form) {
    switch (form.type) {
    case QV_FORM_ALIGNED_CUBOID:
    case QV_FORM_CRUSHABLE_CUBOID:
    case QV_FORM_CUBOID: {
        const qvBox* bounds = form.Bounds();
        return bounds ? BoxVolume(*bounds) : 0.0f;
    }
    case QV_FORM_POLYHEDRON:
    case QV_FORM_ROUNDED_POLYHEDRON: {
        const qvPolyhedron* hull = form.Polyhedron();
        return hull ? qv_Poly_Volume(*hull) : 0.0f;
    }
    case QV_FORM_SPHERE: {
        const float r = form.sphere.radius;
        return 4.0f * kPi * r * r * r / 3.0f;
    }
    case QV_FORM_TICTAC: {
        const float r = form.tictac.radius;
        const qvV3 d{form.tictac.end1.x - form.tictac.end0.x, form.tictac.end1.y - form.tictac.end0.y,
                     form.tictac.end1.z - form.tictac.end0.z};
        return Length(d) * 2.0f * kPi * r * r + 4.0f * kPi * r * r * r / 3.0f;
    }
    // Wireframes and polygons enclose no space, so they count as 0 without the log line of the
    // default case.
    case QV_FORM_WIREFRAME:
    case QV_FORM_POLYGON:
        return 0.0f;
    default:
        // A form the splash cannot measure makes no splash size: logged, not fatal.
        qv_Log("Shape volume: Unknown shape");
        return 0.0f;
    }
}

const qvForm* WaterSplash_LargestForm(const qvShape* shape) {
    const qvForm* best = nullptr;
    // Starting below 0 lets a form of volume 0 be chosen when there is nothing larger. Equal
    // volumes keep the earlier form: of 2, 5 and 5 the second is returned. A null shape or one
    // without forms gives null.
    float most = -1.0f;
    for (const qvForm* form = shape ? shape->forms : nullptr; form; form = form->next) {
        const float volume = WaterSplash_FormVolume(*form);
        if (volume > most) {
            most = volume;
            best = form;
        }
    }
    return best;
}

// White without a table; an id past the end falls back to the first entry, so with four entries id
// 6 gets the colour of id 0.
qvColour WaterSplash_ColourFor(std::uint32_t waterId, const qvColour* table, int count) {
    if (!table || count <= 0) return {1.0f, 1.0f, 1.0f, 1.0f};
    return waterId < static_cast<std::uint32_t>(count) ? table[waterId] : table[0];
}

// ---- The handler -----------------------------------------------------------------------------------------------

WaterSplashHandler::WaterSplashHandler(const WaterSplashSounds& sounds) : m_sounds(sounds) {}

WaterSplashHandler::~WaterSplashHandler() {
    // The channel was created from m_loopBuffer, so it is stopped and given back before the buffer
    // is released below.
    StopLoop();
    // A handler may go while its effects still play (the pool goes at a race's end with a splash still
    // fading, a vehicle goes with its kick-up running): their emitters are taken away before the lumps
    // they hang on, or a recording replay would keep emitters whose instance is gone.
    for (QV::VFXInstance* instance : {m_kickup, m_impact})
        if (instance) instance->StopAllEmitters(kStopAtOnce);
    delete m_splashLump;  // the wake model and the kick-up with it
    // The impact lump is not a child of the splash lump, so it needs a delete of its own.
    delete m_impactLump;
    if (m_loopBuffer) qv_SoundBuffer_Release(m_loopBuffer);
}

void WaterSplashHandler::SetupEffects(const CGameParameters* parameters) {
    if (!parameters) parameters = GameParameters_Current();
    if (parameters) {
        m_volumeSpeed = parameters->Splash_VolumeSpeed;
        m_frequencySpeed = parameters->Splash_FrequencySpeed;
    }
    // The lumps and effects are made once; a later call only takes over the two speeds above.
    if (m_splashLump) return;
    m_wake = new qvQuadArrayModel();
    if (!m_wake->Initialise(kWakeQuads, nullptr)) {
        // The wake is optional: without it the splash lump is made empty, and Update skips the
        // quads but still runs the kick-up.
        m_wake->Release();
        m_wake = nullptr;
    }
    m_splashLump = m_wake ? QV::Lump::CreateWithObject("splash", m_wake) : new QV::Lump("splash");
    if (m_wake) m_wake->Release();  // the lump holds it
    m_splashLump->flags |= kSplashLumpFlag;
    const auto make = [](QV::Lump*& lump, const std::string& effect) {
        auto* instance = new QV::VFXInstance();
        lump = QV::Lump::CreateWithObject("splashvfx", instance);
        // Drops the creator's reference. The lump keeps the instance alive, so m_kickup and
        // m_impact are usable only as long as their lumps exist.
        instance->Release();
        if (!effect.empty()) instance->SetEffect(effect.c_str());
        return instance;
    };
    m_kickup = make(m_kickupLump, parameters ? parameters->Splash_Kickup : std::string("effects.f_water_impact01"));
    m_splashLump->AppendChild(m_kickupLump);
    m_impact = make(m_impactLump, parameters ? parameters->Splash_Impact : std::string("effects.f_water_kickup01"));
    // The effects are given the addresses of this handler's fields, so later writes to the
    // amounts, size and colour need no new bind. The handler must therefore stay at one address;
    // the pool moves only the unique_ptr that owns it.
    m_kickup->BindParameter("amount", &m_kickupAmount, QV::kVFXParameterFloat);
    m_impact->BindParameter("amount", &m_impactAmount, QV::kVFXParameterFloat);
    m_impact->BindParameter("size", &m_impactSize, QV::kVFXParameterFloat);
    for (QV::VFXInstance* instance : {m_kickup, m_impact}) {
        instance->BindParameter("red", &m_colour.r, QV::kVFXParameterFloat);
        instance->BindParameter("green", &m_colour.g, QV::kVFXParameterFloat);
        instance->BindParameter("blue", &m_colour.b, QV::kVFXParameterFloat);
        instance->BindParameter("alpha", &m_colour.a, QV::kVFXParameterFloat);
    }
    if (!m_loopBuffer) {
        m_loopBuffer = qv_Audio_FindSoundBuffer(m_sounds.loop);
        // This reference is the one the destructor gives back. When no buffer is found,
        // UpdateImmersion leaves out the loop sound.
        if (m_loopBuffer) qv_SoundBuffer_AddRef(m_loopBuffer);
    }
}

void WaterSplashHandler::Bind(qvPhysicsObject* contact) {
    m_contact = contact;
    m_form = nullptr;
    if (!contact) return;
    // Only the low byte of the owner type is compared. A vehicle keeps m_form null, which sends
    // Update to its first polyhedron instead of the largest form.
    const bool vehicle = contact->lump && (contact->lump->ownerType & 0xFFu) == kVehicleOwnerTag;
    if (!vehicle) m_form = WaterSplash_LargestForm(contact->shape);
}

QV::Lump* WaterSplashHandler::Root() const { return m_root ? m_root : WaterSplash_GetRoot(); }

void WaterSplashHandler::StartEffect(QV::VFXInstance* instance) {
    // The playing test lets Update call this every frame without restarting the effect. While a
    // replay plays back, effects are neither started here nor stopped in StopKickup.
    if (!instance || !instance->effect || qv_AR_IsPlayingBack() || instance->IsPlaying()) return;
    instance->QueueStart();
}

void WaterSplashHandler::StopKickup() {
    if (m_kickup && !qv_AR_IsPlayingBack()) m_kickup->Stop(0);
}

bool WaterSplashHandler::AnyEffectPlaying() const {
    for (QV::VFXInstance* instance : {m_kickup, m_impact}) {
        if (instance && instance->state.load() != QV::VFXInstance::kIdle) return true;
    }
    return false;
}

void WaterSplashHandler::StartImpact(const qvPhysicsObject& contact) {
    RaceActivity_Note(kRaceActivity_WaterSplash);
    // The spin counts in full, while the vertical speed adds a twentieth of itself and at most 1:
    // a fall at 10 adds 0.5, and one at 20 or more adds 1.
    m_impactAmount = Length(contact.omega) + std::min(std::fabs(contact.velocity.y) * 0.05f, 1.0f);
    float volume = 0.0f;
    if (contact.shape) {
        for (const qvForm* form = contact.shape->forms; form; form = form->next) volume += WaterSplash_FormVolume(*form);
        // Overlapping forms are counted twice in the sum, so the box around the whole shape sets
        // the upper limit.
        volume = std::min(volume, BoxVolume(contact.shape->bounds));
    }
    // The cube root turns the volume into an edge length: 8 gives about 2. The max keeps a
    // negative base out of pow, which would answer NaN.
    m_impactSize = std::pow(std::max(volume, 0.0f), 0.333333f);
    if (!m_impactLump) return;
    if (QV::Lump* root = Root(); root && m_impactLump->parent != root) root->AppendChild(m_impactLump);
    const qvV3 at{contact.worldMatrix.m[3][0], contact.worldMatrix.m[3][1], contact.worldMatrix.m[3][2]};
    m_impactLump->SetPosition(OnPlane(at, contact.waterPlane));
    StartEffect(m_impact);
}

void WaterSplashHandler::LoopLevels(float mph, float submersion, float volumeSpeed, float frequencySpeed, float* volume,
                                    float* pitch) {
    QV_ASSERT_MSG(volume && pitch, "the loop's levels are written to two places");
    // Loudest when half under water: submersion 0.5 gives 1, while 0 and 1 give 0. At 0.25 the
    // depth is 0.5, so 30 mph with a volume speed of 60 gives volume 0.25; the same speeds give
    // pitch 1, and the pitch never passes 2. A speed limit of 0 or less gives 0 instead of a
    // division.
    const float depth = 1.0f - 2.0f * std::fabs(submersion - 0.5f);
    *volume = volumeSpeed > 0.0f ? depth * std::min(mph, volumeSpeed) / volumeSpeed : 0.0f;
    *pitch = frequencySpeed > 0.0f ? 2.0f * std::min(mph, frequencySpeed) / frequencySpeed : 0.0f;
}

// Does nothing without a channel, so it may be called repeatedly. The release matches the AddRef
// made in UpdateLoop, and the stored volume goes back to 0 so that no old fade carries over.
void WaterSplashHandler::StopLoop() {
    if (!m_loopChannel) return;
    if (!qv_SoundChannel_IsFinished(m_loopChannel)) qv_SoundChannel_Stop(m_loopChannel);
    qv_SoundChannel_Release(m_loopChannel);
    m_loopChannel = nullptr;
    m_loopVolume = 0.0f;
}

void WaterSplashHandler::UpdateLoop(const qvPhysicsObject& contact, float submersion) {
    const float mph = Length(contact.velocity) * kMph;
    const bool inWater = contact.inWater != 0;
    if (mph > kLoopMinimumMph) {
        float volume = 0.0f;
        float pitch = 0.0f;
        LoopLevels(mph, submersion, m_volumeSpeed, m_frequencySpeed, &volume, &pitch);
        // m_loopBuffer is read without a test; UpdateImmersion calls this method only when there
        // is one.
        if (m_loopBuffer->settings.volume.has) volume *= m_loopBuffer->settings.volume.value;
        if (volume != 0.0f && inWater) {
            m_loopVolume = volume;
            m_loopPitch = pitch;
            if (!m_loopChannel) {
                m_loopChannel = qv_SoundBuffer_CreateChannel(m_loopBuffer, nullptr);
                // Without a channel nothing else is kept waiting: the next call that should sound
                // tries again.
                if (!m_loopChannel) return;
                qv_SoundChannel_AddRef(m_loopChannel);
                // Volume and pitch are set before Play, so the sound starts at its proper level.
                qv_SoundChannel_SetVolume(m_loopChannel, volume);
                qv_SoundChannel_SetPitch(m_loopChannel, pitch);
                qv_SoundChannel_FollowLump(m_loopChannel, contact.lump);
                qv_SoundChannel_Play(m_loopChannel);
            } else {
                qv_SoundChannel_SetVolume(m_loopChannel, volume);
                qv_SoundChannel_SetPitch(m_loopChannel, pitch);
            }
            return;
        }
    }
    if (!m_loopChannel) return;
    // Reached when the object is too slow, silent or out of the water. Each such call takes
    // kLoopFade off the last volume, so the fade runs per call and not per second; out of the
    // water the loop ends at once.
    const float lower = m_loopVolume - kLoopFade;
    if (lower <= 0.0f || !inWater) {
        StopLoop();
        return;
    }
    m_loopVolume = lower;
    qv_SoundChannel_SetVolume(m_loopChannel, lower);
}

void WaterSplashHandler::UpdateImmersion(qvPhysicsObject* contact, float submersion, bool quiet) {
    // Cleared first, so afterwards it names the sound chosen by this call, or null.
    m_lastSound = nullptr;
    m_contact = contact;
    if (!contact) return;
    if (contact->waterData != m_waterId) {
        m_waterId = contact->waterData;
        // left out(game/levels): the level's water colour table, whose entry for the id colours the splash:
        // nothing describes where a level's water colours come from, so there is no table to read and the
        // colour is white.
        m_colour = WaterSplash_ColourFor(m_waterId, nullptr, 0);
    }
    // A quiet call refreshes the contact and the colour but leaves m_inWater alone, so a crossing
    // made meanwhile is judged at the next call that is not quiet.
    if (quiet) return;
    const float vy = contact->velocity.y;
    if (submersion > kMinimumSubmersion) {
        // Entering and leaving have their own thresholds, and m_inWater remembers which side was
        // reached last, so one crossing makes one sound. At or below kMinimumSubmersion the state
        // is left as it is.
        if (!m_inWater && submersion > kEnterSubmersion) {
            if (vy < -kSplashSpeed) {
                m_lastSound = vy < -kLargeSplashSpeed ? m_sounds.entryLarge : m_sounds.entrySmall;
                if (contact->lump) qv_SoundSet_PlayOnLump(nullptr, m_lastSound, contact->lump);
                StartImpact(*contact);
            }
            // Set even when the entry was too slow to splash: a body that sinks gently and speeds
            // up later is already in and makes no entry sound.
            m_inWater = true;
        } else if (m_inWater && submersion < kLeaveSubmersion) {
            m_inWater = false;
            if (vy > kSplashSpeed) {
                m_lastSound = vy > kLargeSplashSpeed ? m_sounds.exitLarge : m_sounds.exitSmall;
                if (contact->lump) qv_SoundSet_PlayOnLump(nullptr, m_lastSound, contact->lump);
            }
        }
    }
    if (m_loopBuffer) UpdateLoop(*contact, submersion);
}

void WaterSplashHandler::Update() {
    const qvPhysicsObject* contact = m_contact;
    if (!contact || !contact->inWater) {
        m_kickupAmount = 0.0f;
        return;
    }
    // Speed counts 0.02 per mph, and spin is weighted by the root of the mass in thousands. At 25
    // mph with mass 1000 and spin 0.3 this is 0.5 + 0.3 = 0.8.
    const float amount = Length(contact->velocity) * kMph * 0.02f + Length(contact->omega) * std::sqrt(contact->mass * 0.001f);
    // Anything under 0.05 counts as still, and 1 is the top: 0.8 stays, 1.7 becomes 1. The kick-up
    // effect reads the field through its bound address.
    m_kickupAmount = amount < 0.05f ? 0.0f : std::min(amount, 1.0f);
    if (!m_splashLump) return;

    // When no bounds are found the box stays a single point, which the plane cannot cut, so the
    // ring is empty and the kick-up is stopped below.
    qvBox box{};
    if (m_form) {
        if (const qvBox* bounds = m_form->Bounds()) box = *bounds;
    } else if (const qvForm* hull = FirstPolyhedron(contact->shape)) {
        if (const qvBox* bounds = hull->Bounds()) box = *bounds;
        // The hull's own lowest y is replaced, so the wake follows a box whose floor is at -0.05
        // in the body's space.
        box.min.y = -0.05f;
    } else if (contact->shape) {
        box = contact->shape->bounds;
    }
    const qvM34& world = contact->worldMatrix;
    const std::vector<qvV3> ring = CutPolygon(box, world, contact->waterPlane);
    // Fewer than three points enclose nothing. The kick-up is stopped, and the wake keeps its last
    // quads.
    if (ring.size() < 3) {
        StopKickup();
        return;
    }

    // The lump at the object's x and z, just above the first point, turning with the object about the up
    // axis.
    const qvV3 up{world.m[1][0], world.m[1][1], world.m[1][2]};
    const float spin = qv_V3_Dot(contact->omega, up);
    // The turn, spin x time in degrees, as radians.
    const float radians = qv_Time_GetGameTime() * spin;
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    qvM34 place{};
    place.m[0][0] = c;
    place.m[0][2] = -s;
    place.m[1][1] = 1.0f;
    place.m[2][0] = s;
    place.m[2][2] = c;
    place.m[3][0] = world.m[3][0];
    place.m[3][1] = ring[0].y + 0.01f;
    place.m[3][2] = world.m[3][2];
    m_splashLump->SetMatrix(place);

    std::vector<qvV3> local;
    local.reserve(ring.size());
    qvV3 centre{};
    for (const qvV3& p : ring) {
        const qvV3 d{p.x - place.m[3][0], p.y - place.m[3][1], p.z - place.m[3][2]};
        // The rows of place are perpendicular axes of length 1, so dot products with them undo its
        // turn. The height is dropped, which lays the ring flat in the lump's space.
        local.push_back({d.x * place.m[0][0] + d.z * place.m[0][2], 0.0f, d.x * place.m[2][0] + d.z * place.m[2][2]});
        qv_V3_Add(&centre, local.back());
    }
    qv_V3_Scale(&centre, 1.0f / static_cast<float>(local.size()));
    if (m_wake) {
        // The wake is built anew at each update, so the quads of the previous one must go first.
        m_wake->Reset();
        const qvV3 normal{0.0f, 1.0f, 0.0f};
        // kWakeQuads is the number the model was initialised with. A plane crosses at most six
        // edges of a box, so the ring itself is never longer than six.
        const std::size_t count = std::min(local.size(), static_cast<std::size_t>(kWakeQuads));
        for (std::size_t i = 0; i < count; ++i) {
            const qvV3& a = local[i];
            // The remainder joins the last point to the first and closes the ring.
            const qvV3& b = local[(i + 1) % local.size()];
            // The edge's horizontal perpendicular, pointing away from the ring's middle.
            qvV3 out{b.z - a.z, 0.0f, a.x - b.x};
            const float squared = qv_V3_Dot(out, out);
            // Two points that nearly coincide give no usable direction, and scaling by their
            // distance would divide by about 0; the quad then simply points along x.
            if (squared <= kTinySquared) {
                out = {kWakeWidth, 0.0f, 0.0f};
            } else {
                qv_V3_Scale(&out, kWakeWidth / std::sqrt(squared));
                const qvV3 middle{(a.x + b.x) * 0.5f - centre.x, 0.0f, (a.z + b.z) * 0.5f - centre.z};
                // Which side the perpendicular falls on depends on the ring's direction. For a (1,
                // 0, -1) and b (1, 0, 1) around a centre at 0, out points along +x, as does the
                // middle of the edge, so it is kept; a negative product turns it round.
                if (qv_V3_Dot(out, middle) < 0.0f) qv_V3_Scale(&out, -1.0f);
            }
            m_wake->AddQuad(a, b, {b.x + out.x, 0.0f, b.z + out.z}, {a.x + out.x, 0.0f, a.z + out.z}, normal);
        }
        // Once after the loop, when all quads are in place.
        qv_Model_FlushEdits(m_wake);
    }
    // Release takes the lump out of the tree, so a handler used again hangs it back here; the
    // parent test keeps later frames from adding it again.
    if (QV::Lump* root = Root(); root && m_splashLump->parent != root) root->AppendChild(m_splashLump);
    StartEffect(m_kickup);
}

// Starts from the impact lump's own place and not from the body's, so only its distance from the
// water plane is corrected.
void WaterSplashHandler::KeepImpactOnPlane() {
    if (!m_contact || !m_impactLump) return;
    qvM34 world;
    m_impactLump->GetWorldMatrix(&world);
    m_impactLump->SetPosition(OnPlane({world.m[3][0], world.m[3][1], world.m[3][2]}, m_contact->waterPlane));
}

// Makes the handler ready for another body but keeps its lumps, effects and loop buffer, so the
// next Bind has nothing to load. m_form is left as it is because Bind sets it afresh. The body
// itself is never read here, so this also works while the body is being destroyed.
void WaterSplashHandler::Release() {
    StopLoop();
    m_inWater = false;
    m_contact = nullptr;
    if (m_splashLump) m_splashLump->Detach();
    if (m_impactLump) m_impactLump->Detach();
    StopKickup();
}

// ---- The pool --------------------------------------------------------------------------------------------------

void WaterSplash_CreatePool(QV::Lump* splashRoot) {
    Pool& pool = ThePool();
    std::lock_guard<std::recursive_mutex> hold(pool.lock);
    // The calls may repeat: the root, the watch and the handlers are made only where they are
    // lacking, and a given splashRoot takes the existing root under it.
    if (!pool.root) pool.root = new QV::Lump("Splashes");
    if (!pool.watching) {
        QV::Lump::AddLifeCycleListener(&pool.watch);
        pool.watching = true;
    }
    if (splashRoot) splashRoot->AppendChild(pool.root);
    // The release store pairs with the acquire load in WaterSplash_GetRoot: a thread that sees the
    // pointer also sees the finished lump.
    g_splashRoot.store(pool.root, std::memory_order_release);
    // Handlers in use count too, so a repeated call tops the pool up to its size and not beyond.
    while (static_cast<int>(pool.free.size() + pool.inUse.size()) < kWaterSplashPoolSize) {
        auto handler = std::make_unique<WaterSplashHandler>(kObjectSplashSounds);
        handler->SetupEffects();
        pool.free.push_back(std::move(handler));
    }
}

void WaterSplash_DestroyPool() {
    Pool& pool = ThePool();
    std::lock_guard<std::recursive_mutex> hold(pool.lock);
    for (auto& [contact, handler] : pool.inUse) handler->Release();
    pool.inUse.clear();
    pool.free.clear();
    // Cleared before the root is deleted below, so that later calls of WaterSplash_GetRoot answer
    // null and not a dead lump.
    g_splashRoot.store(nullptr, std::memory_order_release);
    if (pool.watching) {
        QV::Lump::RemoveLifeCycleListener(&pool.watch);
        pool.watching = false;
    }
    if (pool.root) {
        // What still hangs there is the vehicles' own splashes: theirs, hung again at their next contact.
        while (QV::Lump* child = pool.root->firstChild) child->Detach();
        delete pool.root;
        pool.root = nullptr;
    }
}

WaterSplashHandler* WaterSplash_Acquire(qvPhysicsObject* contact, bool create) {
    if (!contact) return nullptr;
    Pool& pool = ThePool();
    std::lock_guard<std::recursive_mutex> hold(pool.lock);
    auto it = pool.inUse.find(contact);
    if (it != pool.inUse.end()) {
        // A body already mapped keeps its handler as long as it is in the water. Once out it gets
        // null, and its handler is freed now or, while an effect still plays, left to finish.
        if (contact->inWater) return it->second.get();
        if (!it->second->AnyEffectPlaying()) {
            it->second->Release();
            pool.free.push_back(std::move(it->second));
            pool.inUse.erase(it);
        } else {
            // The entry stays in the map; WaterSplash_UpdateAll frees it when the effects have
            // ended.
            it->second->Forget();  // it finishes on its own
        }
        return nullptr;
    }
    // An empty free list means no splash for this body; no handler is taken away from another one.
    if (!create || !contact->inWater || pool.free.empty()) return nullptr;
    std::unique_ptr<WaterSplashHandler> handler = std::move(pool.free.back());
    pool.free.pop_back();
    handler->Bind(contact);
    // Taken before the move below, which leaves the local unique_ptr empty.
    WaterSplashHandler* bound = handler.get();
    pool.inUse.emplace(contact, std::move(handler));
    return bound;
}

// Takes the handler back at once, even while effects play. The body's address serves only as a key
// and is not followed; an address that is not mapped changes nothing.
void WaterSplash_Remove(qvPhysicsObject* contact) {
    Pool& pool = ThePool();
    std::lock_guard<std::recursive_mutex> hold(pool.lock);
    auto it = pool.inUse.find(contact);
    if (it == pool.inUse.end()) return;
    it->second->Release();
    pool.free.push_back(std::move(it->second));
    pool.inUse.erase(it);
}

void WaterSplash_UpdateAll() {
    Pool& pool = ThePool();
    std::lock_guard<std::recursive_mutex> hold(pool.lock);
    // Read once, so all handlers of this pass are treated alike.
    const bool replay = qv_AR_IsPlayingBack();
    for (auto it = pool.inUse.begin(); it != pool.inUse.end();) {
        WaterSplashHandler& handler = *it->second;
        handler.Update();
        if (replay) handler.KeepImpactOnPlane();
        // Freed once nothing plays and its object has gone or left the water (an object out of the water
        // hears no more contacts, so nothing else would free it).
        const qvPhysicsObject* contact = handler.GetContact();
        if ((!contact || !contact->inWater) && !handler.AnyEffectPlaying()) {
            handler.Release();
            pool.free.push_back(std::move(it->second));
            // Erasing ends the current iterator, so the loop goes on from the one that erase
            // returns.
            it = pool.inUse.erase(it);
        } else {
            ++it;
        }
    }
}

void WaterSplash_ReleaseAll() {
    Pool& pool = ThePool();
    std::lock_guard<std::recursive_mutex> hold(pool.lock);
    for (auto& [contact, handler] : pool.inUse) {
        handler->Release();
        pool.free.push_back(std::move(handler));
    }
    // The moves above left empty pointers in the map, so its entries must go before the lock is
    // let go: the other functions use the mapped handler without testing it.
    pool.inUse.clear();
}

int WaterSplash_FreeCount() {
    Pool& pool = ThePool();
    std::lock_guard<std::recursive_mutex> hold(pool.lock);
    return static_cast<int>(pool.free.size());
}

// The two counts are taken under separate holds of the lock, so a handler that moves between the
// calls can appear in both or in neither.
int WaterSplash_InUseCount() {
    Pool& pool = ThePool();
    std::lock_guard<std::recursive_mutex> hold(pool.lock);
    return static_cast<int>(pool.inUse.size());
}

QV::Lump* WaterSplash_GetRoot() { return g_splashRoot.load(std::memory_order_acquire); }

// A body out of the water gets no handler and therefore no immersion update, so an exit sound
// needs a contact reported while inWater is still set.
void WaterSplash_OnContact(qvPhysicsObject* contact, float submersion, bool quiet) {
    if (WaterSplashHandler* handler = WaterSplash_Acquire(contact, true)) handler->UpdateImmersion(contact, submersion, quiet);
}
