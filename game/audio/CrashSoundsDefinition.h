// The crash sounds configuration: which samples play for each kind of vehicle damage, repair and recovery
// event. One file gives a tree of counted nodes:
//
//     CCrashSoundsDefinition            24 category slots, the folder, root settings
//       CCrashSoundsCategoryDefinition    sub-categories by number (-1: default or unrecognised type)
//         CCrashSoundsSubCategoryDefinition levels in ascending threshold order, thresholds unique
//           CCrashSoundsLevelDefinition       samples in file order; looping, 2D, group, rate-limit state
//             CCrashSoundsSampleDefinition      one sound buffer (a counted reference)
//
// Every node carries a partial channel settings record; when a sample plays, the records are applied from
// the configuration down to the sample, so nearer nodes win.
//
// Sharing: a vehicle's configuration takes the default's categories and sub-categories that it lacks (one
// more reference each), so a node may have two holders; every holder releases through the count. The
// rate-limit state (last play time, last sample) lives in the level, so every vehicle that shares a level
// shares its limit.
//
// Threads: built on the loading thread before any vehicle reads it; looked up under the vehicles'
// crash-sound lock and played on the game-update thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/audio/qv_SoundSettings.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/objects/qv_ReferenceCount.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/vehicles/damage/ICrashSoundCatalogue.h"

namespace QV {
class Lump;
}
struct qvSoundBuffer;
struct qvSoundChannel;
struct qvSoundGroup;
class CCrashSoundsCategoryDefinition;
class CCrashSoundsSubCategoryDefinition;
class CCrashSoundsLevelDefinition;

inline constexpr int kCrashSoundsCategoryCount = 24;
// The sub-category of a LEVEL or SAMPLE given straight in a CATEGORY, and of an unrecognised type.
inline constexpr std::int32_t kCrashSoundsDefaultSubCategory = -1;

// Reports the loader's problems: the file path the messages name.
struct CrashSoundsLoadContext {
    std::string path;
};

// ---- The category table ----
// The number of a category name (no case), or -1.
std::int32_t CCrashSounds_CategoryNumber(const std::string& name);
const char* CCrashSounds_CategoryName(std::int32_t category);
// The index of the type in the category's list (no case), or -1; *hasList says whether the category has a
// list at all.
std::int32_t CCrashSounds_SubCategoryNumber(std::int32_t category, const std::string& type, bool* hasList);
bool CCrashSounds_IsLooping(std::int32_t category, std::int32_t subCategory);
bool CCrashSounds_Is2D(std::int32_t category);
// "car_repairs" for categories 10 to 18, "cars" for the others.
const char* CCrashSounds_GroupName(std::int32_t category);
// The sound group of the repair categories (10 to 18), "car_repairs", in the audio system's groups; null
// when the audio data declares none, and those categories then play in no group.
qvSoundGroup* CrashSounds_FindCarRepairsGroup();

class CCrashSoundsSampleDefinition : public QV::ReferenceCount {
public:
    CCrashSoundsSampleDefinition(CCrashSoundsLevelDefinition* owner, const qvChannelSettings& settings);
    ~CCrashSoundsSampleDefinition() override;

    // Fetches the buffer folder + name (no separator added), 3D unless the level is 2D, looping when the
    // level loops, not streamed, not compressed, not blocking; the buffer joins the level's group. False
    // (and a log line) when there is none.
    bool LoadSound(const std::string& name, const std::string& folder, qvSoundGroup* group);
    // A paused channel of the buffer, placed (at the lump, else at the world point when given), given the
    // record with the caller's volume and pitch 1.0, and started. Null when no channel can be had.
    qvSoundChannel* Play(QV::Lump* lump, const qvV3* worldPoint, float volume, qvChannelSettings& settings);

    CCrashSoundsLevelDefinition* GetOwner() const { return m_owner; }
    qvSoundBuffer* GetBuffer() const { return m_buffer; }
    const qvChannelSettings& GetSettings() const { return m_settings; }

private:
    qvSoundBuffer* m_buffer = nullptr;
    CCrashSoundsLevelDefinition* m_owner;
    qvChannelSettings m_settings;
};

class CCrashSoundsLevelDefinition : public QV::ReferenceCount, public ICrashSoundsLevel {
public:
    CCrashSoundsLevelDefinition(CCrashSoundsSubCategoryDefinition* owner, float threshold,
                                const qvChannelSettings& settings);
    ~CCrashSoundsLevelDefinition() override;

    bool AddSample(const std::string& name, const CrashSoundsLoadContext& context, const qvChannelSettings& settings);
    // The rate limit, then a sample that is never the last one (with two or more): its channel, or null.
    qvSoundChannel* Play(QV::Lump* lump, const qvV3* worldPoint, float volume, qvChannelSettings& settings);

    // ICrashSoundsLevel
    bool HasSamples() const override { return !m_samples.empty(); }
    bool IsContinuous() const override { return m_looping != 0; }
    // Crash sound channels carry no replay flag: their placing is never filed.
    bool IsReplayAttached() const override { return false; }
    float GetThreshold() const override { return m_threshold; }

    bool IsLooping() const { return m_looping != 0; }
    bool Is2D() const { return m_2D != 0; }
    CCrashSoundsSubCategoryDefinition* GetOwner() const { return m_owner; }
    qvSoundGroup* GetGroup() const { return m_group; }
    std::int32_t GetLastPlayTime() const { return m_lastPlayTime; }
    std::int32_t GetLastSample() const { return m_lastSample; }
    std::size_t GetSampleCount() const { return m_samples.size(); }
    CCrashSoundsSampleDefinition* GetSample(std::size_t index) const {
        QV_ASSERT_MSG(index < m_samples.size(), "a sample index is one of the definition's samples");
        return m_samples[index];
    }
    const qvChannelSettings& GetSettings() const { return m_settings; }

private:
    std::vector<CCrashSoundsSampleDefinition*> m_samples;  // one reference each
    float m_threshold;
    CCrashSoundsSubCategoryDefinition* m_owner;
    std::uint8_t m_looping = 0;
    std::uint8_t m_2D = 0;
    qvSoundGroup* m_group = nullptr;
    std::int32_t m_lastPlayTime = 0;  // frame time in ms; 0 = never played
    std::int32_t m_lastSample = -1;
    qvChannelSettings m_settings;
};

class CCrashSoundsSubCategoryDefinition : public QV::ReferenceCount {
public:
    CCrashSoundsSubCategoryDefinition(CCrashSoundsCategoryDefinition* owner, std::int32_t number,
                                      const qvChannelSettings& settings);
    ~CCrashSoundsSubCategoryDefinition() override;

    // A level of a new threshold, in its place; null (and a log line) for a threshold already there.
    CCrashSoundsLevelDefinition* AddLevel(float threshold, const CrashSoundsLoadContext& context,
                                          const qvChannelSettings& settings);
    // Applies its settings, then the level that answers the strength: the last whose threshold is not
    // above it. Null below the lowest threshold or without levels.
    CCrashSoundsLevelDefinition* FindLevel(float strength, qvChannelSettings& settings) const;

    std::int32_t GetNumber() const { return m_number; }
    CCrashSoundsCategoryDefinition* GetOwner() const { return m_owner; }
    std::size_t GetLevelCount() const { return m_levels.size(); }
    CCrashSoundsLevelDefinition* GetLevel(std::size_t index) const {
        QV_ASSERT_MSG(index < m_levels.size(), "a level index is one of the definition's levels");
        return m_levels[index];
    }

private:
    std::vector<CCrashSoundsLevelDefinition*> m_levels;  // one reference each
    std::int32_t m_number;
    CCrashSoundsCategoryDefinition* m_owner;
    qvChannelSettings m_settings;
};

class CCrashSoundsDefinition;

class CCrashSoundsCategoryDefinition : public QV::ReferenceCount {
public:
    CCrashSoundsCategoryDefinition(CCrashSoundsDefinition* owner, std::int32_t number,
                                   const qvChannelSettings& settings);
    ~CCrashSoundsCategoryDefinition() override;

    // Null type: the default sub-category (-1). Null (and a log line) for a number already there.
    CCrashSoundsSubCategoryDefinition* AddSubCategory(const std::string* type, const CrashSoundsLoadContext& context,
                                                      const qvChannelSettings& settings);
    // Applies the category's settings, then the sub-category of that number or null.
    CCrashSoundsSubCategoryDefinition* FindSubCategory(std::int32_t number, qvChannelSettings& settings) const;
    // Enters another configuration's sub-category (one more reference) when the number is free.
    void AdoptSubCategory(CCrashSoundsSubCategoryDefinition* sub);

    std::int32_t GetNumber() const { return m_number; }
    const char* GetName() const { return CCrashSounds_CategoryName(m_number); }
    CCrashSoundsDefinition* GetOwner() const { return m_owner; }
    const std::map<std::int32_t, CCrashSoundsSubCategoryDefinition*>& GetSubCategories() const { return m_subs; }

private:
    std::map<std::int32_t, CCrashSoundsSubCategoryDefinition*> m_subs;  // one reference each
    std::int32_t m_number;
    CCrashSoundsDefinition* m_owner;
    qvChannelSettings m_settings;
};

class CCrashSoundsDefinition : public QV::ReferenceCount, public ICrashSoundsDefinition {
public:
    explicit CCrashSoundsDefinition(std::string folder);
    ~CCrashSoundsDefinition() override;

    // A category of a known name in its free slot; null (and a log line) otherwise.
    CCrashSoundsCategoryDefinition* AddCategory(const std::string& name, const CrashSoundsLoadContext& context,
                                                const qvChannelSettings& settings);
    // Takes the default's categories this one lacks, and the sub-categories its own categories lack (one
    // more reference each). Levels are never merged one by one.
    void MergeDefaults(const CCrashSoundsDefinition& defaults);
    // Applies the configuration's and the category's settings, then the sub-category's and answers its
    // level; null when the category or sub-category is absent.
    CCrashSoundsLevelDefinition* FindLevel(std::int32_t category, std::int32_t subCategory, float strength,
                                           qvChannelSettings& settings) const;

    // ICrashSoundsDefinition
    void AddRef() override { QV::ReferenceCount::AddRef(); }
    void Release() override { QV::ReferenceCount::Release(); }
    // The parameter block becomes a fresh settings record with the nodes' settings applied.
    ICrashSoundsLevel* FindLevel(int category, int sub_type, float intensity,
                                 CrashSoundParameterBlock* parameters) override;
    bool HasSound(int category, int sub_type, float intensity) override;
    void SetFallback(ICrashSoundsDefinition* fallback) override;

    const std::string& GetFolder() const { return m_folder; }
    CCrashSoundsCategoryDefinition* GetCategory(std::int32_t number) const;
    void SetRootSettings(const qvChannelSettings& settings) { m_settings = settings; }
    const qvChannelSettings& GetRootSettings() const { return m_settings; }

private:
    CCrashSoundsCategoryDefinition* m_categories[kCrashSoundsCategoryCount] = {};  // one reference each
    std::string m_folder;
    qvChannelSettings m_settings;
};

// A configuration holds a level answering the request (with or without samples).
bool CCrashSounds_HasLevel(const CCrashSoundsDefinition* definition, std::int32_t category, std::int32_t subCategory,
                           float strength);

// The settings record a lookup gathered, in the vehicle's opaque parameter block.
qvChannelSettings* CrashSounds_SettingsIn(CrashSoundParameterBlock* block);
const qvChannelSettings* CrashSounds_SettingsIn(const CrashSoundParameterBlock* block);

// ---- Diagnostics ----
void CrashSoundDiagnostics_SwitchOn();
void CrashSoundDiagnostics_SwitchOff();
bool CrashSoundDiagnostics_IsOn();
