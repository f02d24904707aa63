// HazeVolume: the game's handle object for one heat-haze volume, a cube of haze particles around a world
// position played through the screen effects service (ScreenFX.h). Scripts make it as the value type
// "HazeVolume" ("Count", "Radius", "WorldPos", "SizeRange", "play", "stop"); the fire effects make their
// own with the native defaults and move them with the fire.
//
// States: idle (handle (-1, 0)), playing (a live slot), or stale (the slot was freed by ScreenFX::Clear).
// Play moves idle to playing and stale to idle; Stop moves playing or stale to idle. While it holds a
// slot id, every property change is copied into the slot at once. A volume with keep-playing set leaves
// its haze in the world when it is destroyed.
//
// The record fields are one HazeRecord, the block the slot holds.
//
// Threads: the main thread. The binding's live count (atomic) releases the type's script tables when the
// last volume goes; the next script volume builds them again.
#pragma once

#include "engine/scripting/binding/qv_LuaAutoObject.h"
#include "game/graphics/ScreenFX.h"

class HazeVolume : public QV::AutoLuaObject<HazeVolume> {
public:
    static constexpr const char* kLuaTypeName = "HazeVolume";
    struct NativeDefaults {};

    // The script defaults: count 0, radius 1, at the origin, sizes 0.5 to 1.5.
    HazeVolume();
    // The native defaults (fire effects): count 10, radius 0.8, at the origin, sizes 1.5 to 2.
    explicit HazeVolume(NativeDefaults);
    HazeVolume(const HazeVolume& other);
    HazeVolume& operator=(const HazeVolume&) = delete;
    ~HazeVolume();

    static void RegisterLuaMembers();

    // Moves the volume to position, then updates its slot, or clears the id of a stale handle, or starts
    // playing (until stopped) when it holds no id.
    void Play(const qvV3& position);
    // Removes its slot when it holds an id.
    void Stop();

    // Each setter does nothing for the stored value; otherwise stores it and copies the record into the
    // slot while it holds an id.
    std::uint32_t GetCount() const { return m_record.count; }
    void SetCount(std::uint32_t count);
    float GetRadius() const { return m_record.radius; }
    void SetRadius(float radius);
    const qvV3& GetWorldPos() const { return m_record.position; }
    void SetWorldPos(const qvV3& position);
    const qvV2& GetSizeRange() const { return m_sizeRange; }
    void SetSizeRange(const qvV2& range);

    void SetKeepPlaying(bool keep) { m_keepPlaying = keep; }
    bool GetKeepPlaying() const { return m_keepPlaying; }
    const HazeRecord& GetRecord() const { return m_record; }
    const HazeHandle& GetHandle() const { return m_handle; }

    // The script's methods: "play" with an optional position (the origin without one), "stop".
    void play(const qvV3& position) { Play(position); }
    void stop() { Stop(); }

private:
    // Copies the record into the slot while the volume holds an id (a stale handle loses its id).
    void CopyIntoSlot();

    HazeHandle m_handle;
    HazeRecord m_record;
    qvV2 m_sizeRange{};  // the script's view of sizeMin and sizeMax
    bool m_keepPlaying = false;
};
