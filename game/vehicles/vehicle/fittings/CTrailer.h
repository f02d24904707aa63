// CTrailer: the coupling of a trailer vehicle. It decides when the trailer couples to a towing vehicle
// that drove its hitch into the trailer's (the candidate its hitch record took from the collisions),
// couples and uncouples, puts the trailer's share of weight on the towing vehicle, lends the towing vehicle
// the towing multipliers of its characteristics, shows and hides the trailer's leg lumps (legs up while
// hitched, down while not), and reads the trailer's camera settings for the towing vehicle's cameras.
//
// Life: made by the vehicle (CVehicle::MakeTrailer), which owns it; it registers itself with the vehicle
// at construction. A towing vehicle keeps a pointer to the coupling it tows (CVehicle::HitchAsTower);
// either vehicle's destruction uncouples first.
//
// Towing loops (a vehicle towing itself, or one down its own towing chain) are refused, so every walk of
// the chain ends.
//
// Threads: the game-update thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehicle;
namespace QV {
class Lump;
}

// The announcements of hitching (their localisation tags and kinds).
inline constexpr const char* kTrailerHitchGoodText = "UI_FE_TRAILER_HITCH_GOOD_TITLE_UCASE";
inline constexpr const char* kTrailerHitchBadText = "UI_FE_TRAILER_HITCH_BAD_TITLE_UCASE";
inline constexpr const char* kTrailerHitchDetachText = "UI_FE_TRAILER_HITCH_DETACH_TITLE_UCASE";
inline constexpr int kTrailerAnnounceGood = 40;
inline constexpr int kTrailerAnnounceBad = 41;
inline constexpr int kTrailerAnnounceDetach = 42;
// A refusal is announced at most this often (frame milliseconds).
inline constexpr std::int32_t kTrailerRefusalIntervalMs = 3001;

class CTrailer {
public:
    // The identifier from the process-wide counter, the hitch lumps collected, registered with the owner.
    explicit CTrailer(CVehicle* owner);
    ~CTrailer();
    CTrailer(const CTrailer&) = delete;
    CTrailer& operator=(const CTrailer&) = delete;

    // Each step: a requested detach, then the hitch attempt.
    void Update();
    // Takes the hitch record's candidate: after the re-hitch delay, a shared mask bit couples (announced
    // to a local human tower), none is refused (announced at most once per kTrailerRefusalIntervalMs). The
    // At form takes the game and frame times.
    void TryHitch();
    void TryHitchAt(std::int32_t game_ms, std::int32_t frame_ms);
    // Couples to the towing vehicle (dropping the trailer it tows first). False without an owner, when the
    // tower's trailer does not let go, or for a towing loop ("%s: refusing hitch that would make a towing
    // loop").
    bool Attach(CVehicle* towing, bool hold, bool apply_modifiers);
    bool AttachAt(CVehicle* towing, bool hold, bool apply_modifiers, std::int32_t game_ms);
    // Uncouples; false while detaching already, when nothing tows the trailer, or when the tower no longer
    // names this coupling. The At form takes the game time.
    bool Detach();
    bool DetachAt(std::int32_t game_ms);
    void RequestDetach() { m_detachRequested = 1; }
    void DetachIfRequested();
    // "vehicles.trailers.<name>.vehicle_setup" (lower case) as an optional module: its "camera_distance"
    // x 0.01 and "camera_extra_tilt_angle" (0 where not a number); a missing table changes nothing. A name
    // that is not one plain word (a path or module separator in it) is refused, logged.
    void LoadCameraSettings(const char* name);
    // The legs named by each part of the owner's structure (TrailerLegs_Down, then TrailerLegs_Up), found
    // below the part's lump; a missing one is logged ("%s: Can't find lump called %s in part %s").
    void CollectHitchLumps();
    // Hitched: the legs-up lumps shown and the legs-down lumps hidden; the reverse otherwise.
    void ShowLegs(bool hitched);

    CVehicle* GetOwner() const { return m_owner; }
    CVehicle* GetTowing() const { return m_towing; }
    std::uint32_t GetIdentifier() const { return m_identifier; }
    void GetCameraSettings(float* distance, float* tilt) const {
        *distance = m_cameraDistance;
        *tilt = m_cameraTilt;
    }
    // Within the unhitch damage protection window since the last detach (the At form takes the game time).
    bool IsTooSoon() const;
    bool IsTooSoonAt(std::int32_t game_ms) const;
    // The hitch between the trailer and the other vehicle (coupled now, or the last one it let go of)
    // changed within the unhitch damage protection window: collisions between the two do no damage.
    bool ProtectsAgainst(const CVehicle* other, std::int32_t game_ms) const;
    float GetLoad() const { return m_load; }
    const qvV3& GetLoadPoint() const { return m_loadPoint; }
    std::int32_t GetLastDetachTime() const { return m_lastDetachTime; }
    const std::vector<QV::Lump*>& GetLegsUp() const { return m_legsUp; }
    const std::vector<QV::Lump*>& GetLegsDown() const { return m_legsDown; }
    // The multipliers lent to the tower (0: not lent): power, traction, steer speed.
    float GetLentPower() const { return m_power; }
    float GetLentTraction() const { return m_traction; }
    float GetLentSteerSpeed() const { return m_steerSpeed; }

    // The share of the trailer's weight on the hitch: (c - a) x mass / (h - a) for the centre-of-mass z c,
    // the front axle z a and the hitch z h, when c lies in front of the axle; 0 otherwise (and for h = a).
    static float ComputeLoad(float centre_z, float axle_z, float hitch_z, float mass);

private:
    // One of the trailer's crash sounds (connect, disconnect, refused), at the other vehicle's body.
    void PlayTrailerSound(int sub_type, CVehicle* source, float volume);
    bool WouldMakeLoop(const CVehicle* towing) const;
    void ComputeLoadOnto(CVehicle* towing);
    void LendModifiers(CVehicle* towing);
    void WithdrawModifiers(CVehicle* towing);
    void CopyAppearance(CVehicle* towing);
    void ResetAppearance();
    void GiveDetachVelocity(CVehicle* towing);

    CVehicle* m_owner;
    float m_power = 0.0f;
    float m_traction = 0.0f;
    float m_steerSpeed = 0.0f;
    CVehicle* m_towing = nullptr;
    std::uint32_t m_identifier = 0;
    float m_cameraDistance = 0.0f;
    float m_cameraTilt = 0.0f;
    std::int32_t m_lastRefusalTime = 0;  // frame milliseconds
    std::int32_t m_lastDetachTime = 0;   // game milliseconds
    CVehicle* m_previousTowing = nullptr;  // only while a detach runs
    const CVehicle* m_lastTowing = nullptr;  // compared, never followed: it may be gone
    std::int32_t m_lastChangeTime = 0;       // game milliseconds of the last attach or detach
    std::vector<QV::Lump*> m_legsUp;
    std::vector<QV::Lump*> m_legsDown;
    qvV3 m_loadPoint{};  // in the towing vehicle's frame
    float m_load = 0.0f;
    std::uint8_t m_loadComputed = 0;
    std::uint8_t m_detaching = 0;
    std::uint8_t m_detachRequested = 0;
};

// Either vehicle is a trailer whose hitch to the other protects both (CTrailer::ProtectsAgainst) now.
bool Trailer_HitchProtects(const CVehicle* a, const CVehicle* b);
// The re-hitch delay (MinTimeBeforeTrailerRehitch) has not passed since the trailer's last detach.
bool Trailer_IsReHitchDelayActive(const CTrailer* trailer, std::int32_t game_ms);
