/*
 * Keeps a list of items, each tying a static volume to the sound channel playing for it, and
 * brings those channels in line with where the listener is. Setup builds the list from the volume
 * group and puts the default sound, the item without a volume, first. Update then reads the
 * current volumes and starts, moves or silences channels, while OnVolumeEvent silences an item as
 * its volume is left. An item's channel pointer is its whole playing state: null means silent,
 * anything else holds one reference that Silence must give back. The default name is copied by
 * Setup, so it has to be set before.
 */
#include "engine/audio/ambient/qv_AmbientAudioManager.h"

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/reverb/qv_AudioReverbManager.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

namespace QV {
namespace {

const char kAmbientGroup[] = "AMBIENT";

// One name for the whole program, not one per manager. Shutdown empties it, so it must be set
// again before the next Setup.
char g_defaultName[qvAmbientAudioItem::kNameField] = {};

// Cuts long names to fit: of 300 characters the first 255 are kept and the terminator goes to
// index 255.
void CopyItemName(char (&field)[qvAmbientAudioItem::kNameField], const std::string& name) {
    const std::size_t n = std::min(name.size(), qvAmbientAudioItem::kNameField - 1);
    std::memcpy(field, name.data(), n);
    field[n] = '\0';
}

}  // namespace

void qv_AmbientAudio_ParseName(const char* text, qvAmbientAudioItem* item) {
    QV_ASSERT_MSG(item, "qv_AmbientAudio_ParseName needs its item");
    std::istringstream words(text ? text : "");
    std::string first, second;
    words >> first >> second;
    item->exclusive = false;
    // The flag needs a space after it. "- wind" gives the name "wind" and exclusive, but "-wind"
    // is a single word, so it becomes the name as it stands and is not exclusive. Null or empty
    // text leaves the name empty.
    if (second.empty()) {
        CopyItemName(item->name, first);
        return;
    }
    // "-" wins over "+", and without either the volume is not exclusive.
    item->exclusive = first.find('-') != std::string::npos;
    CopyItemName(item->name, second);
}

// A null or empty name is accepted and clears the default. 255 characters still fit with the
// terminator; 256 are refused.
bool qv_AmbientAudio_SetDefaultName(const char* name) {
    const std::size_t length = name ? std::strlen(name) : 0;
    if (length >= qvAmbientAudioItem::kNameField) {
        qv_Log("AUDIO: default ambient sound name of %zu characters is longer than %zu; it is refused", length,
               qvAmbientAudioItem::kNameField - 1);
        return false;
    }
    if (length) std::memcpy(g_defaultName, name, length);
    g_defaultName[length] = '\0';
    return true;
}

const char* qv_AmbientAudio_GetDefaultName() { return g_defaultName; }

qvAmbientAudioManager::~qvAmbientAudioManager() { Shutdown(); }

bool qvAmbientAudioManager::Setup(QV::CStaticVolumeManager* volumes, Lump* listener) {
    m_volumes = volumes;
    m_listener = listener;
    m_groupName = kAmbientGroup;
    CStaticVolumeGroupImpl* group = qv_Audio_FindVolumeGroup(volumes, m_groupName);
    if (g_defaultName[0]) {
        qvAmbientAudioItem item;
        std::memcpy(item.name, g_defaultName, sizeof item.name);
        // Added before the group is known, so this item stays in the list even if Setup then
        // returns false. Setup only appends; Shutdown is what empties the list.
        m_items.push_back(item);
        // The default sound plays through the group's listener even in a level without ambient volumes.
        if (!group && volumes) {
            volumes->groups.push_back(std::make_unique<CStaticVolumeGroupImpl>(m_groupName));
            group = volumes->groups.back().get();
        }
    }
    m_registered = group != nullptr;
    if (!group) return false;
    group->AddListener(SStaticVolumeListenerEntry{this, nullptr});
    ClearCurrent();
    interval = 0;
    countdown = 0;
    for (CStaticVolume* volume : group->Volumes()) {
        qvAmbientAudioItem item;
        qv_AmbientAudio_ParseName(volume->GetUserData().c_str(), &item);
        item.volume = volume;
        m_items.push_back(item);
    }
    return true;
}

void qvAmbientAudioManager::Shutdown() {
    // Silencing must come before the clear, since the items hold the only pointers through which
    // their channel references can be released.
    for (qvAmbientAudioItem& item : m_items) Silence(&item);
    m_items.clear();
    m_listener = nullptr;
    if (m_registered) {
        qv_Audio_UnregisterVolumeListener(m_volumes, this, m_groupName);
        m_registered = false;
    }
    // Runs on every call, also from the destructor of a manager already shut down, so a name for
    // the next manager must be set after this one is destroyed.
    g_defaultName[0] = '\0';
}

void qvAmbientAudioManager::OnVolumeEvent(const SStaticVolumeEvent* event) {
    QV_ASSERT_MSG(event, "OnVolumeEvent needs its event");
    // Entering needs nothing here, because Update polls the current volumes and starts their
    // sounds.
    if (event->kind != SStaticVolumeEvent::kLeft) return;
    if (qvAmbientAudioItem* item = FindItem(event->volume)) Silence(item);
}

// Row 3 of the matrix holds the translation. Without a listener the last position is returned, the
// origin at first. The pointer is to a member that the next call overwrites.
const qvV3* qvAmbientAudioManager::GetPosition() {
    if (m_listener) {
        const qvM34& m = m_listener->localMatrix;
        m_position = qvV3{m.m[3][0], m.m[3][1], m.m[3][2]};
    }
    return &m_position;
}

void qvAmbientAudioManager::Update() {
    if (!qv_Audio_Get()) return;
    const int count = GetCurrentCount();
    qvAmbientAudioItem* exclusive = nullptr;
    // The exclusive volume must be known before any channel is touched, hence a pass of its own.
    // If several current volumes are exclusive, the last in the list wins and the others are
    // silenced.
    for (int i = 0; i < count; ++i) {
        qvAmbientAudioItem* item = FindItem(GetCurrent(i));
        if (item && item->exclusive) exclusive = item;
    }
    for (int i = 0; i < count; ++i) {
        qvAmbientAudioItem* item = FindItem(GetCurrent(i));
        if (!item) continue;
        // A channel that has finished still counts as present, so a sound that does not loop plays
        // once and starts again only after Silence has cleared the item.
        if (item->channel) {
            if (exclusive && item != exclusive) {
                Silence(item);
            } else if (item->volume->GetKind() == CStaticVolume::kTicTac) {
                Place(item);
            }
        } else if (!exclusive || item == exclusive) {
            Start(item);
        }
    }
    qvAmbientAudioItem* fallback = DefaultItem();
    if (!fallback || !fallback->name[0]) return;
    if (exclusive) {
        Silence(fallback);
        return;
    }
    // While the definition or channel cannot be had, the pointer stays null and each update tries
    // again.
    if (fallback->channel) return;
    qvSoundDefinition* definition = qv_Audio_FindSoundDefinition(fallback->name);
    qvSoundChannel* channel = definition ? qv_SoundDefinition_CreateChannel(definition) : nullptr;
    if (!channel) return;
    // Positioning is turned off on a copy of the settings and applied before playing, so the sound
    // is never heard from a place.
    qvChannelSettings settings = channel->settings;
    settings.SetMode3D(0);
    qv_SoundChannel_ApplySettings(channel, settings);
    qv_SoundChannel_AddRef(channel);
    fallback->channel = channel;
    qv_SoundChannel_Play(channel);
}

qvAmbientAudioItem* qvAmbientAudioManager::FindItem(const CStaticVolume* volume) {
    // The default item has a null volume, so without this test a null argument would match it.
    if (!volume) return nullptr;
    for (qvAmbientAudioItem& item : m_items)
        if (item.volume == volume) return &item;
    return nullptr;
}

qvAmbientAudioItem* qvAmbientAudioManager::DefaultItem() {
    for (qvAmbientAudioItem& item : m_items)
        if (!item.volume) return &item;
    return nullptr;
}

void qvAmbientAudioManager::Start(qvAmbientAudioItem* item) {
    QV_ASSERT_MSG(item, "Start needs its item");
    qvSoundDefinition* definition = qv_Audio_FindSoundDefinition(item->name);
    qvSoundChannel* channel = definition ? qv_SoundDefinition_CreateChannel(definition) : nullptr;
    if (!channel) return;
    qv_SoundChannel_AddRef(channel);
    item->channel = channel;
    // Place reads the item's channel, so it comes after the assignment, and before Play so that
    // the sound begins at its proper position.
    Place(item);
    qv_SoundChannel_Play(channel);
}

void qvAmbientAudioManager::Place(qvAmbientAudioItem* item) {
    QV_ASSERT_MSG(item, "Place needs its item");
    qvSoundChannel* channel = item->channel;
    if (!channel || channel->settings.mode3D == 0 || !item->volume) return;
    // The kind test is what makes the cast to the capsule type valid.
    if (item->volume->GetKind() == CStaticVolume::kTicTac) {
        const auto* tictac = static_cast<const CTicTacVolume*>(item->volume);
        qv_SoundChannel_SetPosition(channel, qv_Audio_ProjectOntoAxis(tictac->GetEnd(0), tictac->GetEnd(1), *GetPosition()));
    } else {
        qv_SoundChannel_SetPosition(channel, item->volume->GetPosition());
    }
}

void qvAmbientAudioManager::Silence(qvAmbientAudioItem* item) {
    if (!item->channel) return;
    // The audio system's deletion took every channel with it.
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio) {
        item->channel = nullptr;
        return;
    }
    // The race's clean-up silences its ambience on a worker while the frame's audio update releases the
    // finished channels from its list: both drop references to the same channel, so under the system's lock.
    qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
    // Stop comes before Release, because after giving up its reference the item may no longer use
    // the channel.
    if (!qv_SoundChannel_IsFinished(item->channel)) qv_SoundChannel_Stop(item->channel);
    qv_SoundChannel_Release(item->channel);
    item->channel = nullptr;
}

}  // namespace QV
