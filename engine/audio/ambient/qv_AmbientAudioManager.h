// The ambient sounds of a level: every volume of the level's "AMBIENT" group names, in its user-data text,
// the sound definition that plays while the game's listener is inside it ("def", "+ def" or "- def"; the
// first word of two holds flags, and "-" makes the volume exclusive). While the listener is in an
// exclusive volume only that volume's sound plays; otherwise every current volume's sound plays together
// with the default ambient sound, which has no position. A sound starts at the first update after the
// listener enters and stops at once when it leaves; a capsule's sound slides along its axis with the
// listener, any other volume's stays at the volume.
//
// Threads: the game's main line (the static-volume update); the channel calls are queued.
#pragma once

#include "engine/physics/volumes/qv_StaticVolumeManager.h"

#include <cstddef>
#include <string>
#include <vector>

struct qvSoundChannel;

namespace QV {
class Lump;

struct qvAmbientAudioItem {
    static constexpr std::size_t kNameField = 256;

    qvSoundChannel* channel = nullptr;  // one reference; null while silent
    char name[kNameField] = {};         // the sound definition's name
    CStaticVolume* volume = nullptr;    // null for the default sound
    bool exclusive = false;
};

// Fills the item's name and flags from a volume's user-data text. Words past the second are ignored.
void qv_AmbientAudio_ParseName(const char* text, qvAmbientAudioItem* item);

// The default ambient sound's name (empty: none). A name of more than 255 characters is refused and
// logged, keeping the previous one.
bool qv_AmbientAudio_SetDefaultName(const char* name);
const char* qv_AmbientAudio_GetDefaultName();

class qvAmbientAudioManager : public CStaticVolumeListener {
public:
    qvAmbientAudioManager() = default;
    // Shuts down (which also clears the default name).
    ~qvAmbientAudioManager() override;
    qvAmbientAudioManager(const qvAmbientAudioManager&) = delete;
    qvAmbientAudioManager& operator=(const qvAmbientAudioManager&) = delete;

    // Registers with the "AMBIENT" group (made empty when missing and a default sound is set) and makes an
    // item per volume, after the default sound's. True when registered.
    bool Setup(QV::CStaticVolumeManager* volumes, Lump* listener);
    // Stops and drops every sound, unregisters and clears the default name.
    void Shutdown();

    void OnVolumeEvent(const SStaticVolumeEvent* event) override;
    const qvV3* GetPosition() override;
    void Update() override;

    const std::vector<qvAmbientAudioItem>& Items() const { return m_items; }
    bool IsRegistered() const { return m_registered; }

private:
    qvAmbientAudioItem* FindItem(const CStaticVolume* volume);
    qvAmbientAudioItem* DefaultItem();
    void Start(qvAmbientAudioItem* item);
    void Place(qvAmbientAudioItem* item);
    static void Silence(qvAmbientAudioItem* item);

    std::vector<qvAmbientAudioItem> m_items;
    QV::CStaticVolumeManager* m_volumes = nullptr;
    Lump* m_listener = nullptr;
    std::string m_groupName;
    bool m_registered = false;
    qvV3 m_position{0.0f, 0.0f, 0.0f};
};

}  // namespace QV
