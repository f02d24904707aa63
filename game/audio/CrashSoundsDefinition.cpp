/*
 * Holds a crash sound configuration as a tree of counted nodes: categories, sub-categories, levels
 * and samples. Loading builds it from the top down through the Add methods, and MergeDefaults then
 * fills gaps by sharing nodes of another definition. A lookup walks down by category, sub-category
 * and strength, folding each node's settings into one record. Playing the level found carries that
 * record on through the level and a randomly picked sample, which starts the channel. The fixed
 * category table decides the numbers, and which sounds loop, are 2D or belong to the repairs
 * group.
 */
#include "game/audio/CrashSoundsDefinition.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Time.h"
#include "game/core/hud/IInGameHud.h"
#include "game/players/CGamePlayerManager.h"
#include "game/race/CGameRace.h"
#include "game/tuning/CGameParameters.h"

static_assert(sizeof(qvChannelSettings) <= sizeof(CrashSoundParameterBlock),
              "a lookup's settings record travels in the vehicle's parameter block");
// FindLevel constructs the settings directly in the block's bytes, so the block must be aligned at
// least as strictly as the record.
static_assert(alignof(qvChannelSettings) <= alignof(CrashSoundParameterBlock));

namespace {

// Fixed data (no heap before main): up to nine type names, and the looping sub-categories as bits.
constexpr int kMaxTypes = 9;
// One row per category; the row's position in the table is the category's number, and a type's
// position in its row is the sub-category's number. Reordering either changes what callers'
// numbers mean.
struct CategoryRow {
    const char* name;
    // Ends at the first null or after kMaxTypes names. A row whose first entry is null has no
    // sub-category list.
    const char* types[kMaxTypes];
    std::uint32_t loopingBits;  // bit n: sub-category n loops
    // Every sound of the category loops, whatever its sub-category number, so a row without type
    // names can loop too.
    bool allLoop;
};

// For Tyre_Damage, Bit(4) | Bit(6) | Bit(7) is 16 + 64 + 128 = 208, which marks
// Puncture_Ongoing_Loop, Derim_Ongoing_Loop and Coming_Off_Ongoing. The argument must lie from 0
// to 31.
constexpr std::uint32_t Bit(int n) { return 1u << n; }

// Sub-category numbers count from 0 in the order of the type names.
constexpr CategoryRow kCategories[kCrashSoundsCategoryCount] = {
    {"General_Impact", {"general", "frontal", "rear", "side", "top", "bottom", "landing"}, 0, false},
    {"Metal_Crumpling", {}, 0, false},
    {"Weld_Breaking", {"Weld", "Hinge", "Catch"}, 0, false},
    {"Part_Jointing", {}, 0, false},
    {"Jointed_Part_Moving", {"Hitting_Limit", "Squeaking"}, 0, false},
    {"Part_Detaching", {}, 0, false},
    {"Part_Smashing", {"Glass", "GlassLens", "PlasticLens", "PlasticPanel", "FibreglassPanel", "Other"}, 0, false},
    {"Tyre_Damage",
     {"Coming_Off", "Derim", "Derim_Ongoing_One_Shot", "Puncture", "Puncture_Ongoing_Loop",
      "Puncture_Ongoing_One_Shot", "Derim_Ongoing_Loop", "Coming_Off_Ongoing", "Coming_Off_Bounce"},
     Bit(4) | Bit(6) | Bit(7),
     false},
    {"Wheel_Damage", {"Snapped_Off", "Bent_Axle", "Bent_Axle_Ongoing", "Snapped_Off_Ongoing"}, Bit(2) | Bit(3), false},
    {"Wasted", {"Exploding", "Burning_Ongoing"}, Bit(1), false},
    {"Repairing", {"Generic_Loop", "Finished"}, Bit(0), false},
    {"Repairing_Uncrumpling", {}, 0, true},
    {"Repairing_Detached_Part_Returning", {}, 0, true},
    {"Repairing_Detached_Part_Returned", {}, 0, false},
    {"Repairing_Jointed_Part_Snapped_Closed", {}, 0, false},
    {"Repairing_Smashing", {"Glass", "GlassLens", "PlasticLens", "PlasticPanel", "FibreglassPanel", "Other"}, 0, false},
    {"Repairing_Tyre_Damage", {"Coming_Off", "Derim", "Puncture"}, 0, false},
    {"Repairing_Wheel_Damage", {"Snapped_Off", "Bent_Axle"}, 0, false},
    {"Repairing_Wasted", {}, 0, false},
    {"Recovering", {"Recovered", "Stick_loop", "Car_loop"}, Bit(1) | Bit(2), false},
    {"Trailer", {"Connect", "Disconnect", "Cant_connect"}, 0, false},
    {"Caterpillar_Track",
     {"segment_clunk", "segment_clunk_high_speed", "background_whine", "breaking", "repairing"},
     Bit(2),
     false},
    {"Splitting", {"Split", "Meld"}, 0, false},
    {"Concussion", {"start", "loop", "end"}, Bit(1), false},
};

// These three numbers are positions in the table above: row 10 is Repairing and row 18 is
// Repairing_Wasted. A row added or moved before them needs these changed as well, and no
// compile-time check catches a mismatch.
constexpr std::int32_t kRepairingCategory = 10;
constexpr std::int32_t kFirstRepairCategory = 10;
constexpr std::int32_t kLastRepairCategory = 18;
constexpr std::int32_t kDefaultMinTimeBetweenSoundsMs = 200;

// Atomic, so the switch can be read and set from different threads without a lock.
std::atomic<bool> g_diagnostics{false};

bool ValidCategory(std::int32_t category) { return category >= 0 && category < kCrashSoundsCategoryCount; }

// Read anew for each request, so a change of race parameters takes effect at once. Without current
// parameters the wait is 200 ms.
std::int32_t MinTimeBetweenSounds() {
    const CGameParameters* parameters = GameParameters_Current();
    return parameters ? parameters->CrashSounds_MinTimeBetweenSounds : kDefaultMinTimeBetweenSoundsMs;
}

// Gives up one reference per node instead of deleting it, so a node that someone else still holds
// lives on.
template <class T>
void ReleaseAll(std::vector<T*>& nodes) {
    for (T* node : nodes) node->Release();
    nodes.clear();
}

}  // namespace

// ---- The category table -------------------------------------------------------------------------------

std::int32_t CCrashSounds_CategoryNumber(const std::string& name) {
    // Names match without regard to case, and -1 means that no row has the name.
    for (std::int32_t i = 0; i < kCrashSoundsCategoryCount; ++i) {
        if (strcasecmp(kCategories[i].name, name.c_str()) == 0) return i;
    }
    return -1;
}

const char* CCrashSounds_CategoryName(std::int32_t category) {
    return ValidCategory(category) ? kCategories[category].name : "";
}

// Returns -1 both for an unknown type and for a category without types; hasList, which may be
// null, tells the two apart. In category 0, "Frontal" gives 1 with hasList true, while any type in
// category 1 gives -1 with hasList false.
std::int32_t CCrashSounds_SubCategoryNumber(std::int32_t category, const std::string& type, bool* hasList) {
    if (!ValidCategory(category)) {
        if (hasList) *hasList = false;
        return -1;
    }
    const CategoryRow& row = kCategories[category];
    if (hasList) *hasList = row.types[0] != nullptr;
    // The bound matters: Tyre_Damage fills all nine places, so its list has no null to stop at.
    for (int i = 0; i < kMaxTypes && row.types[i]; ++i) {
        if (strcasecmp(row.types[i], type.c_str()) == 0) return i;
    }
    return -1;
}

bool CCrashSounds_IsLooping(std::int32_t category, std::int32_t subCategory) {
    if (!ValidCategory(category)) return false;
    const CategoryRow& row = kCategories[category];
    if (row.allLoop) return true;
    // The range is tested before the shift, since shifting by a negative number is undefined. A
    // number outside the type list therefore loops only through allLoop.
    return subCategory >= 0 && subCategory < kMaxTypes && (row.loopingBits & Bit(subCategory)) != 0;
}

// Only Repairing itself is 2D; the other repair categories, 11 to 18, share its sound group but
// stay 3D.
bool CCrashSounds_Is2D(std::int32_t category) { return category == kRepairingCategory; }

// An invalid number falls outside the repair range and gets "cars".
const char* CCrashSounds_GroupName(std::int32_t category) {
    return category >= kFirstRepairCategory && category <= kLastRepairCategory ? "car_repairs" : "cars";
}

qvSoundGroup* CrashSounds_FindCarRepairsGroup() { return qv_Audio_FindSoundGroup("car_repairs"); }

// ---- Samples ------------------------------------------------------------------------------------------

CCrashSoundsSampleDefinition::CCrashSoundsSampleDefinition(CCrashSoundsLevelDefinition* owner,
                                                           const qvChannelSettings& settings)
    : m_owner(owner), m_settings(settings) {}

CCrashSoundsSampleDefinition::~CCrashSoundsSampleDefinition() {
    // The buffer stays null when loading failed, and then there is no reference to give back.
    if (m_buffer) qv_SoundBuffer_Release(m_buffer);
}

// Opens the sample as its level requires: 2D or 3D and looping or not are fixed in the buffer
// here, so the owner must have both flags set already. Without an owner the sample is 3D and plays
// once.
bool CCrashSoundsSampleDefinition::LoadSound(const std::string& name, const std::string& folder, qvSoundGroup* group) {
    // The two are joined as they stand, so the folder must end with its own separator.
    const std::string full = folder + name;
    const bool is3D = !(m_owner && m_owner->Is2D());
    const bool looping = m_owner && m_owner->IsLooping();
    // The sound layer opens files later, on its own thread: a sample that is not there is found out here,
    // while the file's name can still be reported.
    if (qv_FileExists(full.c_str())) m_buffer = qv_Audio_GetSoundBuffer(full.c_str(), is3D, looping, false, false, false);
    if (!m_buffer) {
        qv_Log("Cannot find sample %s in sound config file %s", name.c_str(), folder.c_str());
        return false;
    }
    // The group is set on the buffer before any channel is made from it.
    m_buffer->group = group;
    return true;
}

// Makes and starts one channel, or returns null when there is no buffer or no channel could be
// made. The settings record is changed in place: afterwards it also holds the sample's settings
// and the volume and pitch set below.
qvSoundChannel* CCrashSoundsSampleDefinition::Play(QV::Lump* lump, const qvV3* worldPoint, float volume,
                                                   qvChannelSettings& settings) {
    settings.Combine(m_settings);
    if (!m_buffer) return nullptr;
    qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(m_buffer, nullptr);
    if (!channel) return nullptr;
    // A lump wins over a point: the sound follows it. With neither, the channel keeps the position
    // it was made with.
    if (lump) {
        qv_SoundChannel_FollowLump(channel, lump);
    } else if (worldPoint) {
        qv_SoundChannel_SetPosition(channel, *worldPoint);
    }
    // The caller's volume and an even pitch replace what the configuration says: the event decides them.
    settings.volume.has = 1;
    settings.volume.value = volume;
    settings.pitch.has = 1;
    settings.pitch.value = 1.0f;
    // Onto what the channel was made with (its buffer's and groups' modes): the record holds only what the
    // configuration sets.
    qvChannelSettings applied = channel->settings;
    applied.Combine(settings);
    qv_SoundChannel_ApplySettings(channel, applied);
    // Started last, so that the sound begins with its place, volume and pitch already set.
    qv_SoundChannel_Play(channel);
    return channel;
}

// ---- Levels -------------------------------------------------------------------------------------------

CCrashSoundsLevelDefinition::CCrashSoundsLevelDefinition(CCrashSoundsSubCategoryDefinition* owner, float threshold,
                                                         const qvChannelSettings& settings)
    : m_threshold(threshold), m_owner(owner), m_settings(settings) {
    // The category number is reached through the sub-category's owner. If a link is missing it is
    // -1, which the table functions take as not looping, 3D and in the "cars" group. All of this
    // is settled in the constructor because AddSample loads its buffers from these flags and this
    // group.
    const std::int32_t category = owner && owner->GetOwner() ? owner->GetOwner()->GetNumber() : -1;
    const std::int32_t sub = owner ? owner->GetNumber() : kCrashSoundsDefaultSubCategory;
    m_looping = CCrashSounds_IsLooping(category, sub) ? 1 : 0;
    m_2D = CCrashSounds_Is2D(category) ? 1 : 0;
    const bool repairs = category >= kFirstRepairCategory && category <= kLastRepairCategory;
    m_group = repairs ? CrashSounds_FindCarRepairsGroup() : qv_Audio_FindSoundGroup(CCrashSounds_GroupName(category));
}

CCrashSoundsLevelDefinition::~CCrashSoundsLevelDefinition() { ReleaseAll(m_samples); }

// Adds the sample only if its sound could be loaded, so every sample in the list has a buffer. On
// failure, releasing the sole reference destroys the new sample and the level stays as it was.
bool CCrashSoundsLevelDefinition::AddSample(const std::string& name, const CrashSoundsLoadContext& context,
                                            const qvChannelSettings& settings) {
    (void)context;
    auto* sample = new CCrashSoundsSampleDefinition(this, settings);
    // The folder is kept only at the top of the tree, three owners up. If a link is missing, the
    // name is used as a path on its own.
    const CCrashSoundsDefinition* root =
        m_owner && m_owner->GetOwner() ? m_owner->GetOwner()->GetOwner() : nullptr;
    if (!sample->LoadSound(name, root ? root->GetFolder() : std::string(), m_group)) {
        sample->Release();
        return false;
    }
    m_samples.push_back(sample);
    return true;
}

// Starts one of the level's samples unless the level played too recently. The wait belongs to the
// level, so other levels can still sound meanwhile. Null means that nothing plays.
qvSoundChannel* CCrashSoundsLevelDefinition::Play(QV::Lump* lump, const qvV3* worldPoint, float volume,
                                                  qvChannelSettings& settings) {
    settings.Combine(m_settings);
    const std::int32_t now = qv_Time_GetFrameTimeMs();
    // A last time of 0 means not played yet. With a wait of 200 ms and a last play at 1000, a
    // request at 1150 is refused and one at 1200 passes. A refused request leaves the time alone,
    // so repeated requests do not prolong the wait.
    if (m_lastPlayTime != 0 && now - m_lastPlayTime < MinTimeBetweenSounds()) return nullptr;
    // Taken before the sample check: a level without samples still starts its wait.
    m_lastPlayTime = now;
    if (m_samples.empty()) return nullptr;
    const auto n = static_cast<std::int32_t>(m_samples.size());
    std::int32_t index = 0;
    if (n > 1) {
        // With 4 samples and sample 2 played last, a draw of 2 moves on by 1 plus an extra 0, 1 or
        // 2, which gives 3, 0 or 1 after the wrap. The extra stops at n - 2 because one step more
        // would come back round to 2.
        index = qv_RandomInt(0, n - 1);
        // Never the same sample twice running; the others stay equally likely.
        if (index == m_lastSample) index = (index + 1 + qv_RandomInt(0, n - 2)) % n;
    }
    m_lastSample = index;
    return m_samples[static_cast<std::size_t>(index)]->Play(lump, worldPoint, volume, settings);
}

// ---- Sub-categories -----------------------------------------------------------------------------------

CCrashSoundsSubCategoryDefinition::CCrashSoundsSubCategoryDefinition(CCrashSoundsCategoryDefinition* owner,
                                                                     std::int32_t number,
                                                                     const qvChannelSettings& settings)
    : m_number(number), m_owner(owner), m_settings(settings) {}

CCrashSoundsSubCategoryDefinition::~CCrashSoundsSubCategoryDefinition() { ReleaseAll(m_levels); }

// Keeps the levels sorted by rising threshold, which FindLevel relies on, and each threshold
// unique. The returned level is owned by this sub-category; the caller gets no reference.
CCrashSoundsLevelDefinition* CCrashSoundsSubCategoryDefinition::AddLevel(float threshold,
                                                                         const CrashSoundsLoadContext& context,
                                                                         const qvChannelSettings& settings) {
    // Stops at the first higher threshold, and the new level goes in front of it: adding 3 to
    // levels 1 and 5 stops at 5 and gives 1, 3, 5. If none is higher, it goes to the end.
    auto place = m_levels.begin();
    for (; place != m_levels.end(); ++place) {
        if ((*place)->GetThreshold() == threshold) {
            qv_Log("Whoa! Multiple definitions of the same level in sound config file %s", context.path.c_str());
            // The first definition stays in force; null tells the loader that the second was not
            // added.
            return nullptr;
        }
        if ((*place)->GetThreshold() > threshold) break;
    }
    auto* level = new CCrashSoundsLevelDefinition(this, threshold, settings);
    m_levels.insert(place, level);
    return level;
}

// Finds the level with the highest threshold not above the strength. The settings are folded in
// even when no level is found.
CCrashSoundsLevelDefinition* CCrashSoundsSubCategoryDefinition::FindLevel(float strength,
                                                                          qvChannelSettings& settings) const {
    settings.Combine(m_settings);
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        // With thresholds 1, 3 and 5, a strength of 4 stops at 5 and returns 3, and a strength of
        // exactly 3 also returns 3. A strength of 0.5 is below the first level and returns null; 9
        // passes them all and gets the last.
        if (m_levels[i]->GetThreshold() > strength) return i == 0 ? nullptr : m_levels[i - 1];
    }
    return m_levels.empty() ? nullptr : m_levels.back();
}

// ---- Categories ---------------------------------------------------------------------------------------

CCrashSoundsCategoryDefinition::CCrashSoundsCategoryDefinition(CCrashSoundsDefinition* owner, std::int32_t number,
                                                               const qvChannelSettings& settings)
    : m_number(number), m_owner(owner), m_settings(settings) {}

CCrashSoundsCategoryDefinition::~CCrashSoundsCategoryDefinition() {
    // Adopted sub-categories hold a reference for this map as well, so created and adopted ones
    // are released alike.
    for (auto& entry : m_subs) entry.second->Release();
}

CCrashSoundsSubCategoryDefinition* CCrashSoundsCategoryDefinition::AddSubCategory(
    const std::string* type, const CrashSoundsLoadContext& context, const qvChannelSettings& settings) {
    // A null type means that none was given, and the sub-category is filed under the default
    // number.
    std::int32_t number = kCrashSoundsDefaultSubCategory;
    if (type) {
        bool hasList = false;
        number = CCrashSounds_SubCategoryNumber(m_number, *type, &hasList);
        // Only logged: the sub-category is still added, under the number that the table lookup
        // gave.
        if (!hasList) {
            qv_Log("Whoa! Sub-category found in category %s that wasn't meant to have one in sound config file %s",
                   GetName(), context.path.c_str());
        }
    }
    // One sub-category per number, and the first one stays. The check comes before the new, so a
    // duplicate leaves nothing to free.
    if (m_subs.count(number) != 0) {
        qv_Log("Whoa! Multiple definitions of the same sub-category in category %s in sound config file %s",
               GetName(), context.path.c_str());
        return nullptr;
    }
    auto* sub = new CCrashSoundsSubCategoryDefinition(this, number, settings);
    m_subs.emplace(number, sub);
    return sub;
}

// Matches the number exactly: a number that is not there gives null and does not fall back to the
// default sub-category. This category's settings are folded in first, either way.
CCrashSoundsSubCategoryDefinition* CCrashSoundsCategoryDefinition::FindSubCategory(std::int32_t number,
                                                                                   qvChannelSettings& settings) const {
    settings.Combine(m_settings);
    const auto found = m_subs.find(number);
    return found == m_subs.end() ? nullptr : found->second;
}

// Shares a sub-category from another category. One already here under the same number wins as a
// whole: its levels are not mixed with the other's.
void CCrashSoundsCategoryDefinition::AdoptSubCategory(CCrashSoundsSubCategoryDefinition* sub) {
    QV_ASSERT_MSG(sub, "a category adopts a sub-category that exists");
    if (m_subs.count(sub->GetNumber()) != 0) return;
    // Both maps release the node when they go, so each needs its own reference.
    sub->AddRef();
    m_subs.emplace(sub->GetNumber(), sub);
}

// ---- The configuration --------------------------------------------------------------------------------

CCrashSoundsDefinition::CCrashSoundsDefinition(std::string folder) : m_folder(std::move(folder)), m_settings(0) {}

CCrashSoundsDefinition::~CCrashSoundsDefinition() {
    for (CCrashSoundsCategoryDefinition*& category : m_categories) {
        if (category) category->Release();
        category = nullptr;
    }
}

// Creates the category in its table slot, which holds the only reference; the caller gets a
// borrowed pointer. An unknown name or a slot already filled is logged and gives null, and the
// first definition stays.
CCrashSoundsCategoryDefinition* CCrashSoundsDefinition::AddCategory(const std::string& name,
                                                                    const CrashSoundsLoadContext& context,
                                                                    const qvChannelSettings& settings) {
    const std::int32_t number = CCrashSounds_CategoryNumber(name);
    if (number < 0) {
        qv_Log("Whoa! Couldn't find category %s in sound config file %s", name.c_str(), context.path.c_str());
        return nullptr;
    }
    if (m_categories[number]) {
        qv_Log("Whoa! Multiple definitions of category %s in sound config file %s", CCrashSounds_CategoryName(number),
               context.path.c_str());
        return nullptr;
    }
    m_categories[number] = new CCrashSoundsCategoryDefinition(this, number, settings);
    return m_categories[number];
}

// Fills what this definition lacks from the defaults, sharing nodes instead of copying them. A
// missing category is taken whole; in one that exists, only the missing sub-categories are added.
// An adopted sub-category is then looked up through this definition's category, so it gets that
// category's settings and not those of the defaults' category.
void CCrashSoundsDefinition::MergeDefaults(const CCrashSoundsDefinition& defaults) {
    if (&defaults == this) return;
    for (std::int32_t i = 0; i < kCrashSoundsCategoryCount; ++i) {
        CCrashSoundsCategoryDefinition* theirs = defaults.m_categories[i];
        if (!theirs) continue;
        if (!m_categories[i]) {
            theirs->AddRef();
            m_categories[i] = theirs;
            continue;
        }
        // The same node is already shared, for example after merging the same defaults twice, so
        // there is nothing to add.
        if (m_categories[i] == theirs) continue;
        for (const auto& entry : theirs->GetSubCategories()) m_categories[i]->AdoptSubCategory(entry.second);
    }
}

// Folds the settings from the outside in: definition, category, then sub-category. The level's and
// the sample's own settings follow only when the level is played.
CCrashSoundsLevelDefinition* CCrashSoundsDefinition::FindLevel(std::int32_t category, std::int32_t subCategory,
                                                               float strength, qvChannelSettings& settings) const {
    CCrashSoundsCategoryDefinition* slot = GetCategory(category);
    // Without the category the settings are left untouched; a miss further down leaves those
    // folded in so far.
    if (!slot) return nullptr;
    settings.Combine(m_settings);
    CCrashSoundsSubCategoryDefinition* sub = slot->FindSubCategory(subCategory, settings);
    return sub ? sub->FindLevel(strength, settings) : nullptr;
}

ICrashSoundsLevel* CCrashSoundsDefinition::FindLevel(int category, int sub_type, float intensity,
                                                     CrashSoundParameterBlock* parameters) {
    qvChannelSettings fresh(0);
    // Each lookup constructs a new record in the caller's block, so nothing from an earlier lookup
    // carries over. This is the record that CrashSounds_SettingsIn later reads for Play. With a
    // null block the lookup works on a local record that is thrown away.
    qvChannelSettings& settings = parameters ? *new (parameters->bytes) qvChannelSettings(0) : fresh;
    return FindLevel(static_cast<std::int32_t>(category), static_cast<std::int32_t>(sub_type), intensity, settings);
}

// Only looks the level up: no sound starts and the level's wait is not touched, so a true answer
// does not promise that Play will give a channel.
bool CCrashSoundsDefinition::HasSound(int category, int sub_type, float intensity) {
    return CCrashSounds_HasLevel(this, category, sub_type, intensity);
}

void CCrashSoundsDefinition::SetFallback(ICrashSoundsDefinition* fallback) {
    // Every definition the vehicles hold comes from this catalogue.
    if (fallback) MergeDefaults(*static_cast<CCrashSoundsDefinition*>(fallback));
}

CCrashSoundsCategoryDefinition* CCrashSoundsDefinition::GetCategory(std::int32_t number) const {
    // A number outside the table gives null, just like an empty slot, so callers need one check
    // for both.
    return ValidCategory(number) ? m_categories[number] : nullptr;
}

bool CCrashSounds_HasLevel(const CCrashSoundsDefinition* definition, std::int32_t category, std::int32_t subCategory,
                           float strength) {
    if (!definition) return false;
    // The lookup has to fold settings into something; this record is dropped on return.
    qvChannelSettings fresh(0);
    return definition->FindLevel(category, subCategory, strength, fresh) != nullptr;
}

// Valid only after a FindLevel call has constructed a record in this block; before that the bytes
// hold no settings object.
qvChannelSettings* CrashSounds_SettingsIn(CrashSoundParameterBlock* block) {
    QV_ASSERT_MSG(block, "channel settings are read from a parameter block");
    // The launder is needed because the object was placed in a byte array, and a plain cast of the
    // array's address does not formally point to it.
    return std::launder(reinterpret_cast<qvChannelSettings*>(block->bytes));
}

const qvChannelSettings* CrashSounds_SettingsIn(const CrashSoundParameterBlock* block) {
    QV_ASSERT_MSG(block, "channel settings are read from a parameter block");
    return std::launder(reinterpret_cast<const qvChannelSettings*>(block->bytes));
}

// ---- Diagnostics --------------------------------------------------------------------------------------

namespace {

// A debug notice (kind 0) on the current race's first local player's announcer; nothing without a race,
// a HUD or a local player.
void AnnounceToLocalPlayer(const char* text) {
    CGameRace* race = CGameRace::GetCurrent();
    IInGameHud* hud = race ? race->GetHud() : nullptr;
    CGamePlayerManager* players = race ? race->GetPlayerManager() : nullptr;
    if (!hud || !players || players->GetHumans().empty()) return;
    std::u16string wide;
    // Each byte becomes one UTF-16 unit, which is right for ASCII but does not decode UTF-8. The
    // step through unsigned char keeps a byte such as 0xE9 at 0x00E9; where char is signed it
    // would otherwise become 0xFFE9.
    for (const char* c = text; *c; ++c) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    hud->Announce(wide.c_str(), 0, nullptr, players->GetHumans().front(), nullptr);
}

}  // namespace

void CrashSoundDiagnostics_SwitchOn() {
    // Set before the notice and independent of it: without a race, HUD or local player the switch
    // still takes effect, just silently.
    g_diagnostics = true;
    AnnounceToLocalPlayer("Crash sound diagnosics are now being sent to TTY");
}

void CrashSoundDiagnostics_SwitchOff() {
    g_diagnostics = false;
    AnnounceToLocalPlayer("Crash sound diagnosics are no longer being sent to TTY");
}

bool CrashSoundDiagnostics_IsOn() { return g_diagnostics; }
