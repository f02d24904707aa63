// Caterpillar tracks: closed chains of one segment model laid round a set of track wheels (road wheels, up
// to two idlers, up to two drive wheels and any number of return rollers) in a plane of constant x of the
// vehicle body's space (Y up, z along the vehicle).
//
// CCaterpillarTracks is the track list of one vehicle, owned by its complicated wheels: the wheels' set-up
// defines the tracks from the vehicle characteristics, the structure's set-up attaches parts as track
// wheels and finishes the set-up, which orders the wheels into a loop. Each frame every track is laid
// again (CCaterpillarTrack::Step, from the wheels' pre-render): it travels by the spin of the wheels that
// set its speed, its segments are placed round the wheels (arcs), along the spans between them and, where
// it is slack, along sagging parabolas; wheels without a vehicle wheel of their own are spun to match. The
// vehicle's update checks whether a track has come off or is back (Update).
//
// Ownership: the list owns its tracks, each track its wheels and its segment prototype lump; the segment
// instance lumps and the intermediate spin lumps belong to the vehicle's lump tree.
//
// Threads: the game-update thread (the vehicle's rig passes and its update); no locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class CCaterpillarTrack;
class CCaterpillarTracks;
class CComplicatedWheel;
class CVehicle;
class CVehicleCharacteristics;
class CVehiclePart;
struct TrackDamageSet;
struct TrackDamageSection;
// Releases a track's damage set where the set's type is known, so that the track needs only its name.
struct TrackDamageSetDelete {
    void operator()(TrackDamageSet* set) const;
};
namespace QV {
class Lump;
}

// Track numbers a vehicle can have.
inline constexpr std::int32_t kCaterpillarTrackMaxTracks = 16;
// Travel is wrapped to 0 past this many metres either way.
inline constexpr float kCaterpillarTrackTravelWrap = 100000.0f;
// The lump flag that hides a segment instance.
inline constexpr std::uint32_t kCaterpillarTrackHiddenFlag = 0x10000000u;

// The kind of a track wheel.
enum CaterpillarTrackWheelKind : std::int32_t {
    kTrackWheel_Drive = 0,
    kTrackWheel_Road = 1,
    kTrackWheel_Idler = 2,
    kTrackWheel_ReturnRoller = 3,
};

class CTrackWheel {
public:
    // An empty slot (no lump).
    CTrackWheel() = default;
    // A wheel on the part (on its named lump when the name is given). A part that is no vehicle wheel gets
    // an intermediate lump, "Caterpillar_track_wheel_IK_lump" and its name, between its lump and the
    // parent, which the track turns.
    CTrackWheel(CCaterpillarTrack* track, std::int32_t kind, CVehiclePart* part, const char* lump_name, float radius);
    virtual ~CTrackWheel() = default;
    CTrackWheel(const CTrackWheel&) = delete;
    CTrackWheel& operator=(const CTrackWheel&) = delete;

    // The vehicle wheel behind this track wheel (road wheels only), or null.
    virtual CComplicatedWheel* GetComplicatedWheel() const { return nullptr; }
    virtual bool IsReturnRoller() const { return false; }
    // Every field but the class: a slot keeps its class while the kind travels with the copy.
    void CopyFieldsFrom(const CTrackWheel& other);
    bool HasLump() const { return lump != nullptr; }
    // The wheel's centre in the vehicle body's space, worked out at most once a step.
    const qvV3& Centre();

    CCaterpillarTrack* track = nullptr;
    std::int32_t kind = 0;
    CVehiclePart* part = nullptr;
    QV::Lump* lump = nullptr;
    QV::Lump* spinLump = nullptr;
    std::uint8_t named = 0;
    float radius = 0.0f;
    std::uint8_t matrixValid = 0;
    qvM34 relative{};
    qvV3 centre{};
    std::int32_t tangentSide = 0;  // 1 smaller z, 2 greater z, 3 smaller y, 4 greater y, 0 the first
    qvV3 arrival{};
    qvV3 departure{};
    float arrivalAngle = 0.0f;  // degrees
    float departureAngle = 0.0f;
    std::int32_t firstSegment = 0;
    std::int32_t afterArcSegment = 0;
    float spanLength = 0.0f;
    float spanDirY = 0.0f;
    float spanDirZ = 0.0f;
    float sweep = 0.0f;  // degrees
    float arcLength = 0.0f;
    float correctedArcLength = 0.0f;
    float chordFactor = 1.0f;
    float directionSign = 1.0f;
    std::uint8_t sags = 0;
    float pa = 0.0f;  // the sagging span's parabola y = a (z + b)^2 + c
    float pb = 0.0f;
    float pc = 0.0f;
    std::uint8_t anchorSpan = 0;
    std::uint8_t lastInLoop = 0;
    float slackShare = 0.0f;
    float centreDistance = 0.0f;
    std::uint8_t warned = 0;
    qvV3 anchorOut{};
    std::uint8_t rotatesWithTrack = 0;
    std::uint8_t synthetic = 0;
    std::uint8_t noWrap = 0;
    std::uint8_t mayDropOut = 0;
    CTrackWheel* next = nullptr;
};

class CDriveWheel : public CTrackWheel {
public:
    CDriveWheel() = default;
    CDriveWheel(CCaterpillarTrack* t, CVehiclePart* p, const char* name, float r) : CTrackWheel(t, kTrackWheel_Drive, p, name, r) {}
};

class CIdler : public CTrackWheel {
public:
    CIdler() = default;
    CIdler(CCaterpillarTrack* t, CVehiclePart* p, const char* name, float r) : CTrackWheel(t, kTrackWheel_Idler, p, name, r) {}
};

class CReturnRoller : public CTrackWheel {
public:
    CReturnRoller() = default;
    CReturnRoller(CCaterpillarTrack* t, CVehiclePart* p, const char* name, float r)
        : CTrackWheel(t, kTrackWheel_ReturnRoller, p, name, r) {}
    bool IsReturnRoller() const override { return true; }
};

class CRoadWheel : public CTrackWheel {
public:
    // A road wheel on the part's own lump; a part that is no vehicle wheel is reported and kept.
    CRoadWheel(float radius, CCaterpillarTrack* track, CVehiclePart* part);
    CComplicatedWheel* GetComplicatedWheel() const override { return wheel; }

    CComplicatedWheel* wheel = nullptr;
};

// A received or replayed change of a track: repaired or broken, the section it restores or throws (null:
// the track's flag only) and whether a throw puts the section in place without the throw velocities.
struct CaterpillarTrackEvent {
    bool repaired = false;
    TrackDamageSection* piece = nullptr;
    bool full = false;
};

// One segment instance lump of a track.
struct CaterpillarTrackInstance {
    std::int32_t index = 0;
    QV::Lump* lump = nullptr;
    std::uint8_t used = 0;
};

// The five values of a track sound: volume at rest (dB), the first speed (mph), the volume there, the top
// speed and the volume there. A top speed of 0 turns the sound off.
using CaterpillarTrackSoundSettings = std::array<float, 5>;
// The sound's volume in decibels at the speed, and that volume as a gain (1 at 0 dB or more).
float CaterpillarTrack_SoundVolume(const CaterpillarTrackSoundSettings& settings, float speed);
float CaterpillarTrack_Gain(float decibels);

class CCaterpillarTrack {
public:
    CCaterpillarTrack(CCaterpillarTracks* list, std::int32_t number);
    ~CCaterpillarTrack();
    CCaterpillarTrack(const CCaterpillarTrack&) = delete;
    CCaterpillarTrack& operator=(const CCaterpillarTrack&) = delete;

    // The one-time set-up: wheels without a lump dropped, sorted, ordered into the loop, laid twice.
    void FinishSetup();
    // One step: the active loop, the path and the segments laid. The number of segments laid.
    std::int32_t Step();
    // The loop without the wheels that have dropped out.
    void CollectActiveLoop();
    void ComputeCentre();
    void SolvePath();
    // Lays the segments; a re-run passes slack_mode clear. The segment count of the pass that stands.
    std::int32_t Lay(bool slack_mode);
    // Whether the track comes off or is back now; true when its broken flag changed.
    bool CheckDamage();
    // A received or replayed change: the event's section restored or thrown, then the broken flag as the
    // event says, reported as a change of the track's own unless it is played back or re-run.
    void ApplyRemoteBreak(const CaterpillarTrackEvent& event);
    // The grip of the road wheels that are dynamics wheels (friction at most 0 is taken as 0.001).
    void SetWheelGrip(float friction, float rolling);
    void RestoreGrip() { SetWheelGrip(1.0f, 0.0f); }
    // The parabola fit of a sagging span from P to Q for the target length (Part of the laying); the step
    // count of the last measurement, 0 when the span was refused or a resolve started.
    std::int32_t FitParabola(CTrackWheel* w, CTrackWheel* n, const qvV3& p, const qvV3& q, float target);
    // The parabola through P and Q whose lowest point is at height h: (a, b, c) of y = a (z + b)^2 + c. False
    // when no finite one is found (the coefficients are left as they were).
    static bool ParabolaAtHeight(const qvV3& p, const qvV3& q, float h, float* a, float* b, float* c);
    // The length of the parabola from P to Q walked in steps of e (at most 1000), and the steps taken.
    static float MeasureParabola(const qvV3& p, const qvV3& q, float a, float b, float sign, float e, std::int32_t* steps);
    // The segment break points handed to the track damage.
    std::vector<std::int32_t> BreakPoints() const;

    // Queries.
    bool IsBroken() const { return broken != 0; }
    bool IsDefined() const { return defined != 0; }
    std::int32_t GetInstanceCount() const { return instanceCount; }
    QV::Lump* GetInstanceLump(std::int32_t n) const;
    float ExchangeSpacingScale(float scale) {
        const float old = spacingScale;
        spacingScale = scale;
        return old;
    }
    bool HasDriveWheel() const { return drives[0].HasLump() || drives[1].HasLump(); }
    // The vehicle's body lump (wheel centres are relative to it).
    QV::Lump* BodyLump() const;
    CVehicle* Vehicle() const;
    const char* VehicleName() const;
    // Parabola-fit rounds of the last fit (tests read them).
    std::int32_t lastFitRounds = 0;

    CCaterpillarTracks* list;
    std::int32_t number;
    CIdler idlers[2];
    CDriveWheel drives[2];
    std::vector<std::unique_ptr<CReturnRoller>> returnRollers;
    std::vector<std::unique_ptr<CRoadWheel>> roadWheels;
    struct SpeedDefinition {
        float factor = 0.0f;
        std::int32_t wheel = 0;
    };
    std::vector<SpeedDefinition> speedDefinitions;
    std::vector<CTrackWheel*> loop;
    std::vector<CTrackWheel*> active;
    std::uint8_t defined = 0;
    float spacing = 0.0f;
    float width = 0.0f;
    float lateralOffset = 0.0f;
    qvV3 centre{};
    float sagA = 0.0f;
    float sagB = 0.0f;
    float sagFloor = 0.0f;
    qvV3 anchor{};
    QV::Lump* prototype = nullptr;  // owned
    std::vector<CaterpillarTrackInstance> instances;
    std::int32_t instanceCount = 0;
    std::int32_t slackTotal = -1;  // -1 until the first sagging span of a pass works it out
    std::int32_t slackSpanSegments = 0;
    std::int32_t slackHandedOut = 0;
    std::uint8_t resolving = 0;
    std::uint8_t taut = 1;
    std::uint8_t syntheticRollers = 0;
    float slackAccumulator = 0.0f;
    float spacingScale = 1.0f;
    float travel = 0.0f;
    float brokenTravel = 0.0f;
    float previousPhase = 0.0f;
    float speed = 0.0f;  // mph
    float pathLength = 0.0f;
    float nominalLength = 0.0f;
    CaterpillarTrackSoundSettings clunk{};
    CaterpillarTrackSoundSettings highSpeedClunk{};
    std::uint8_t broken = 0;
    // The track's damage record (its thrown pieces belong to the structure's track damage).
    std::int32_t damageMode = -1;
    float damageFactor = 1.0f;
    float damageSecondFactor = 0.0f;
    std::array<float, 4> damageWobble{};
    // The thrown sections, built from the record at the end of the set-up (null before it).
    std::unique_ptr<TrackDamageSet, TrackDamageSetDelete> damage;
    // The clunk gains of the last segment that passed (0 when off), and how many passed.
    float lastClunkGain[2] = {};
    std::int32_t clunkCount = 0;

private:
    // The laying pass's cursor: position along the track, segment counter, laid distance, running end.
    struct Cursor {
        float p = 0.0f;
        std::int32_t i = 0;
        float laid = 0.0f;
        qvV3 end{};
        bool anchorPending = false;
        float e = 0.0f;
    };
    float TravelSpeedSum() const;
    void Spin(CTrackWheel* w, float distance);
    void PlaceSegment(Cursor& c, const qvV3& position, float h, float scale);
    void LayWheel(Cursor& c, CTrackWheel* w, CTrackWheel* n);
    void LayArc(Cursor& c, CTrackWheel* w);
    void LayStraight(Cursor& c, CTrackWheel* w, CTrackWheel* n);
    void LayStretched(Cursor& c, CTrackWheel* w, CTrackWheel* n);
    void LaySagging(Cursor& c, CTrackWheel* w, CTrackWheel* n, std::int32_t segments);
    std::int32_t SlackSegments(const Cursor& c, CTrackWheel* w);
    void AddSlack(float amount);
    void StartResolving();
    void CreateInstances(std::int32_t n);
    bool SagRuleApplies(const CTrackWheel* w) const;
    void ReportChange(bool now_broken);
    // The damage set made from the damage record and the break points, at the end of the set-up.
    void SetUpDamage();
    // One step of the thrown sections while the track is broken.
    void WobbleThrownSections();
    // A segment's clunk (or the high-speed clunk) at the track centre, through the car's crash sounds.
    void PlayClunk(bool high_speed, float gain);
};

class CCaterpillarTracks {
public:
    explicit CCaterpillarTracks(CVehicle* vehicle = nullptr) : m_vehicle(vehicle) {}
    ~CCaterpillarTracks();
    CCaterpillarTracks(const CCaterpillarTracks&) = delete;
    CCaterpillarTracks& operator=(const CCaterpillarTracks&) = delete;

    // Creates the tracks from the characteristics' tables and copies their settings; segment models load
    // from the vehicle's folder (folder + name + ".CNT"). Every problem is logged and that entry skipped.
    void Define(CVehicle* vehicle, const CVehicleCharacteristics* characteristics, const std::string& folder);
    void AddRoadWheel(std::int32_t track, CVehiclePart* part, float radius);
    void AddIdler(std::int32_t track, CVehiclePart* part, const char* lump_name, float radius);
    void AddDriveWheel(std::int32_t track, CVehiclePart* part, const char* lump_name, float radius);
    void AddReturnRoller(std::int32_t track, CVehiclePart* part, const char* lump_name, float radius);
    void AddSpeedDefinition(float factor, std::int32_t track, std::int32_t wheel);
    // The structure's part set-up: each part's track roles as adds (road wheel, idlers, drive wheels,
    // return rollers, the named ones, then its speed definition), in the structure's part order.
    void AddWheelsFromParts(const std::vector<CVehiclePart*>& parts);
    void FinishSetup();
    // Every track laid (the wheels' pre-render).
    void StepAll();
    // The vehicle's update and every damage application: damage, then the whine at the speed (mph).
    void Update(float speed);
    // The same at the vehicle's speed: its body's velocity along z (the z component alone) in mph.
    void Update();
    void UpdateDamage();
    void UpdateWhine(float speed);
    // The whine of the last update at the vehicle's body, through the car's crash sounds.
    void PlayWhine();
    // The whine of the last update: whether it played, its gain and its pitch factor.
    bool whinePlaying = false;
    float whineGain = 0.0f;
    float whinePitch = 1.0f;

    std::int32_t GetTrackCount() const { return static_cast<std::int32_t>(m_tracks.size()); }
    CCaterpillarTrack* GetTrack(std::int32_t n) const;
    CVehicle* GetVehicle() const { return m_vehicle; }
    const char* VehicleName() const;
    // Destroys the segment instance lumps (the vehicle's models go).
    void DestroyInstances();

    // Whine settings.
    CaterpillarTrackSoundSettings whineVolume{};
    std::array<float, 3> whinePitchSettings{};

private:
    bool CheckTrackNumber(std::int32_t track, const char* what) const;
    // The track number, then the radius of a wheel to add (above 0 and a number).
    bool CheckWheel(std::int32_t track, float radius, const char* what) const;
    // The slot for the track number, the list grown to hold it (new slots undefined).
    CCaterpillarTrack* Slot(std::int32_t track);
    // A characteristic of the friction and rolling group: its own value when set (0 or more), else the
    // game's.
    float TrackFactor(float characteristic, float game) const;

    CVehicle* m_vehicle = nullptr;
    std::vector<std::unique_ptr<CCaterpillarTrack>> m_tracks;
};
