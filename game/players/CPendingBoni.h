// CPendingBoni: a player's queue of bonus texts, released one per frame to the player's announcer.
//
// Each text is held once (ordinary wide-string order, so a text queued twice in one frame is shown once);
// every frame the first text in that order goes, announced unless its kind is -1, unless the clock has
// gone back past the last release (a rewinding replay). Clear announces what is left (or, silent, drops
// it). A player keeps two: the pending bonuses of vehicle impacts, shown one by one, and the recent
// bonuses of pedestrian kills, shown already when they were queued and kept a while for the kill events'
// multiplier.
//
// Also here: DelayedBonus, a bonus that must last a minimum time before it is given (a victim that keeps
// spinning, keeps its speed, keeps falling).
//
// Threads: the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CGamePlayer;
class CPed;
class CVehicle;

struct BonusEntry {
    // The announcement kind; kSilent: released without being shown.
    static constexpr std::int32_t kSilent = -1;
    std::int32_t kind = kSilent;
    std::u16string text;  // the localised text
    std::string narrow;   // the same in 8-bit characters (the profile tracks bonuses under it)
};

class CPendingBoni {
public:
    explicit CPendingBoni(CGamePlayer& owner) : m_owner(owner) {}
    virtual ~CPendingBoni() = default;
    CPendingBoni(const CPendingBoni&) = delete;
    CPendingBoni& operator=(const CPendingBoni&) = delete;

    // Announces every entry in text order (none when silent), then empties the queue; the release time
    // forgets the last release.
    virtual void Clear(bool silent);
    // One release at the previous frame's time.
    virtual void Update();
    // One release at the time given (milliseconds of the previous-frame clock).
    void UpdateAt(std::int32_t now);

    // A text already queued is not queued again; a new one sets the release time to now.
    void Add(const BonusEntry& entry);
    void AddAt(const BonusEntry& entry, std::int32_t now);
    bool Contains(const std::u16string& text) const { return m_entries.count(text) != 0; }
    void Remove(const std::u16string& text) { m_entries.erase(text); }
    bool IsEmpty() const { return m_entries.empty(); }
    // The texts in release order.
    std::vector<std::u16string> GetTexts() const;
    std::int32_t GetLastRelease() const { return m_lastRelease; }

private:
    void Announce(const BonusEntry& entry) const;

    CGamePlayer& m_owner;
    std::map<std::u16string, BonusEntry> m_entries;
    std::int32_t m_lastRelease = 0;  // 0: none
};

// A bonus given once its condition has lasted Bonus_SustainedMinTime.
struct DelayedBonus {
    enum Mode : std::int32_t {
        kRotation = 0,  // while the victim spins, rolls or tumbles
        kSpeed = 1,     // while the victim keeps at least the threshold speed
        kFalling = 2,   // while the victim falls
    };
    std::int32_t mode = kRotation;
    std::int32_t kind = 0;
    std::string tag;          // the bonus text's localisation tag
    float threshold = 0.0f;   // mph
    CPed* ped = nullptr;          // the victim: a pedestrian, or (vehicle set) a vehicle; not owned
    CVehicle* vehicle = nullptr;
    std::int32_t created = 0;  // frame time, ms
    std::int32_t credits = 0;  // awarded when the bonus is given
};
