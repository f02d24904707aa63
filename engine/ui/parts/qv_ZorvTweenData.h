// The keyframe data of the animation tweener (qv_ZorvMIPZorvAnimationTweener.h): what a menu animation
// file's timed instructions become when they are read as sequences of property changes instead of as a
// timeline.
//
//   CTweenAnimation    section id -> CTweenSection
//   CTweenSection      sub-part id -> CTweenPartTracks
//   CTweenPartTracks   target (which property) -> CTweenTrack, in ascending target order
//   CTweenTrack        the keyframes of one property, and the one being played
//   CTweenKey          start and end value, duration (ms) and transition kind
//
// A track is played by arrival, not by a clock: each keyframe sets its property towards the end value
// with a part transition, and the track moves on when the property's value has reached that end. So a
// section can start from whatever values the parts hold: each track resumes at the keyframe whose range
// holds the current value, for the share of its duration that is left.
//
// Everything is owned downward; the maps iterate in key order, so playing is reproducible.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CZorvMenuItemPart;
class CZorvMIPDataPlayer;

// The property of a sub-part a track animates (ids are the file's).
enum TweenTarget : std::uint32_t {
    twnr_none = 0,
    twnr_size_x = 1,
    twnr_size_y = 2,
    twnr_position_x = 3,
    twnr_position_y = 4,
    twnr_skew_x = 5,
    twnr_skew_y = 6,
    twnr_rotation = 7,
    twnr_scale_x = 8,
    twnr_scale_y = 9,
    twnr_tint_red = 10,
    twnr_tint_green = 11,
    twnr_tint_blue = 12,
    twnr_alpha = 13,
};
inline constexpr std::uint32_t kQvTweenTargetCount = 14;

struct CTweenKey {
    float start = 1.0f;
    float end = 1.0f;
    std::uint32_t durationMs = 0;
    std::uint32_t kind = 0;  // a part transition kind
};

class CTweenTrack {
public:
    explicit CTweenTrack(TweenTarget target) : m_target(target) {}

    // Where a keyframe stands for a value: reached (at or beyond its end, within 0.001), not started
    // (before its start), or the milliseconds left in proportion to the distance left.
    struct Progress {
        enum State { kReached, kNotStarted, kRemaining } state = kReached;
        std::uint32_t remainingMs = 0;
    };
    static Progress ProgressOf(const CTweenKey& key, float value);
    // The track's property on the part, as a keyframe's values read it (tints as fractions of 255).
    static float ReadValue(const CZorvMenuItemPart& part, TweenTarget target);
    // Sets the property towards the keyframe's end over the duration with the keyframe's kind.
    static void Apply(CZorvMenuItemPart& part, TweenTarget target, const CTweenKey& key, std::uint32_t durationMs);

    // Resumes at the first keyframe with time left for the part's current value; the first keyframe
    // from its beginning when none has.
    void Start(CZorvMenuItemPart& part);
    // Moves on when the current keyframe is reached; true once past the last keyframe.
    bool Update(CZorvMenuItemPart& part);
    bool HasTimedKeys() const;

    TweenTarget GetTarget() const { return m_target; }
    std::vector<CTweenKey>& Keys() { return m_keys; }
    const std::vector<CTweenKey>& Keys() const { return m_keys; }
    std::uint32_t GetIndex() const { return m_index; }

private:
    TweenTarget m_target;
    std::vector<CTweenKey> m_keys;
    std::uint32_t m_index = 0;
};

class CTweenPartTracks {
public:
    CTweenTrack& TrackFor(TweenTarget target);
    const CTweenTrack* Find(TweenTarget target) const;
    bool HasTimedKeys() const;
    void Start(CZorvMenuItemPart& part);
    // True when every track with timed keyframes has finished after its update.
    bool Update(CZorvMenuItemPart& part);
    const std::map<TweenTarget, std::unique_ptr<CTweenTrack>>& Tracks() const { return m_tracks; }

private:
    std::map<TweenTarget, std::unique_ptr<CTweenTrack>> m_tracks;
};

class CTweenSection {
public:
    CTweenSection(std::uint32_t id, std::string name) : m_id(id), m_name(std::move(name)) {}
    CTweenPartTracks& PartTracksFor(std::uint8_t partId);
    // The part tracks of the id with timed keyframes, or null.
    CTweenPartTracks* FindTimed(std::uint32_t partId);
    const CTweenPartTracks* Find(std::uint32_t partId) const;
    bool HasTimedKeys() const;
    std::uint32_t GetId() const { return m_id; }
    const std::string& GetName() const { return m_name; }
    const std::map<std::uint8_t, std::unique_ptr<CTweenPartTracks>>& Parts() const { return m_parts; }

private:
    std::uint32_t m_id;
    std::string m_name;
    std::map<std::uint8_t, std::unique_ptr<CTweenPartTracks>> m_parts;
};

class CTweenAnimation {
public:
    // Reads every section of the player's file but the set-up block (the player's cursor is moved).
    static std::unique_ptr<CTweenAnimation> Build(CZorvMIPDataPlayer& player);
    CTweenSection* Find(std::uint32_t sectionId);
    const std::map<std::uint32_t, std::unique_ptr<CTweenSection>>& Sections() const { return m_sections; }

private:
    void BuildSection(CZorvMIPDataPlayer& player, std::uint32_t id, std::string name);
    std::map<std::uint32_t, std::unique_ptr<CTweenSection>> m_sections;
};
