// A ped type's records against its runtime type and its peds: loading the animation lists (the file path
// and its fallbacks, the blend time rules, names that would leave the peds folder, the check's bone and list
// passes), and the mode items' props bound per ped.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/skin/qv_Animation.h"
#include "engine/system/hash/qv_CRC32.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/CLuaPedModes.h"
#include "game/pedtypes/IPedBindTarget.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/IPedTypeContext.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/pedtypes/PedTypeReport.h"

namespace ped_animation_loading_test {

// A runtime type that serves clips by path from a table, with two bone slots and a model of named bones.
class FakeType : public IPedTypeContext {
public:
    // An entry left at the -1 blend time takes this value on load; the second row of the blend
    // time test counts on it.
    FakeType() { defaults.DefaultBlendTime = 0.25f; }
    ~FakeType() override {
        // The table owns the clips that Serve made, and entries only borrow them, so this is where
        // they are destroyed. An entry must not use its Animation once the type is gone.
        for (auto& [path, clip] : clips) qv_Animation_Destroy(clip);
    }
    // A clip of the given duration served for "[#PEDS]\animations\<name>.anm".
    void Serve(const std::string& name, float duration) {
        qvAnimation* clip = qv_Animation_Create(1);
        clip->duration = duration;
        clip->name = "[#PEDS]\\animations\\" + name + ".anm";
        // The key is the full path because lookups compare the whole string, case included. Serve
        // a name once per type: a second call replaces the pointer, and the destructor then
        // reaches only the newer clip.
        clips[clip->name] = clip;
    }

    const CPedTypeDefaultParameters& GetDefaults() const override { return defaults; }
    qvAnimation* FindOrLoadAnimation(const char* path, float speed, std::uint32_t flags) override {
        // Recorded before the lookup, so a test can tell a path that was asked for and not found
        // from one that was never asked for.
        asked.push_back(path);
        // Speed and flags are overwritten on every request, misses included. After a fallback they
        // hold what came with the last path tried.
        lastSpeed = speed;
        lastFlags = flags;
        const auto it = clips.find(path);
        // A path that was not served is a miss, which sends an entry to its fallback; a miss adds
        // no holder.
        if (it == clips.end()) return nullptr;
        // The first hit creates the count at 0 and raises it to 1. Two entries that load the same
        // clip count as two holders.
        ++holders[it->second];
        return it->second;
    }
    // Only the count drops and the clip stays in the table, so tests can still read the clip and
    // its count after a release.
    void ReleaseAnimation(qvAnimation* animation) override { --holders[animation]; }
    void GetLimbMasks(std::uint64_t (&masks)[kPedLimbCount]) const override {
        // Limb i gets bit i alone. The masks never overlap, and a test can write the expected bits
        // as 1 shifted by the limb number.
        for (int i = 0; i < kPedLimbCount; ++i) masks[i] = std::uint64_t{1} << i;
    }
    const char* GetSlotBoneName(int slot) const override {
        const auto it = slots.find(slot);
        // A slot that was never listed reads the same as one that was cleared: an empty name.
        return it == slots.end() ? "" : it->second.c_str();
    }
    bool ModelHasBone(const char* name) const override { return std::string(name) == "Pelvis"; }
    void ClearSlotBone(int slot) override { slots[slot].clear(); }
    const char* GetBodyFormName() const override { return "lead"; }
    // Pelvis is the one bone this body knows, here and in ModelHasBone. Its index 3 differs from
    // both 0 and the -1 for a missing bone, so a resolved index cannot be mistaken for either.
    std::int32_t FindBodyBone(const char* name) const override { return std::string(name) == "Pelvis" ? 3 : -1; }
    const void* FindEffect(const char* name) const override { (void)name; return nullptr; }

    CPedTypeDefaultParameters defaults;
    std::map<std::string, qvAnimation*> clips;
    std::map<qvAnimation*, int> holders;
    std::map<int, std::string> slots;
    std::vector<std::string> asked;
    float lastSpeed = 0.0f;
    std::uint32_t lastFlags = 0;
};

// The animation type registry and the report target are shared by the whole program, so the
// fixture sets them up for each test and takes them down again. Tests that index Lists by number
// rely on a registry holding the built-in types from 0.
class PedAnimationLoading : public ::testing::Test {
protected:
    PedAnimationLoading() {
        // Types left by an earlier test would shift the numbers, so the registry is emptied before
        // the built-ins go in.
        PedAnimType_Clear();
        PedAnimType_RegisterBuiltIns();
        PedType_SetReportEnabled(true);
        PedType_SetReportTarget(&report);
    }
    ~PedAnimationLoading() override {
        // The target points at the report member, which dies right after this body, so it is
        // detached first.
        PedType_SetReportTarget(nullptr);
        PedType_SetReportEnabled(false);
        PedAnimType_Clear();
    }
    // The default of -1 stands for "no blend time given"; Load then takes the type's default.
    static CLuaPedAnimationEntry Entry(const char* anim, float velocity = 0.0f, float blendTime = -1.0f) {
        CLuaPedAnimationEntry entry;
        entry.anim = anim;
        entry.Velocity = velocity;
        entry.BlendTime = blendTime;
        return entry;
    }

    FakeType type;
    std::string report;
};

TEST_F(PedAnimationLoading, AMissingFileFallsBackToTheDefaultsAnimationForItsSpeed) {
    type.defaults.AnimWalk = "walk01";
    type.defaults.AnimAmbient = "stand01";
    type.Serve("walk01", 1.0f);
    type.Serve("stand01", 1.0f);
    // The speed picks the fallback: 2.0 leads to AnimWalk, while the entry below with speed 0 gets
    // AnimAmbient.
    CLuaPedAnimationEntry moving = Entry("run_fast", 2.0f);
    ASSERT_TRUE(moving.Load(type, 0x200));
    EXPECT_EQ(moving.Animation, type.clips["[#PEDS]\\animations\\walk01.anm"]);
    EXPECT_FLOAT_EQ(type.lastSpeed, 2.0f);
    EXPECT_EQ(type.lastFlags, 0x200u) << "the list's flags go with the file";
    EXPECT_NE(report.find("!WARNING! :: Cannot find animation file [#PEDS]\\animations\\run_fast.anm using "
                          "[#PEDS]\\animations\\walk01.anm instead"),
              std::string::npos)
        << report;
    CLuaPedAnimationEntry still = Entry("sit_down");
    ASSERT_TRUE(still.Load(type, 0));
    EXPECT_EQ(still.Animation, type.clips["[#PEDS]\\animations\\stand01.anm"]);

    // No clip is served as limp01, so the file and its fallback both miss. Load then returns false
    // and leaves no animation.
    type.defaults.AnimWalk = "limp01";
    report.clear();
    CLuaPedAnimationEntry lost = Entry("run_fast", 2.0f);
    EXPECT_FALSE(lost.Load(type, 0));
    EXPECT_EQ(lost.Animation, nullptr);
    EXPECT_NE(report.find("ERROR :: Cannot find animation file [#PEDS]\\animations\\run_fast.anm and "
                          "[#PEDS]\\animations\\limp01.anm does not exist"),
              std::string::npos)
        << report;
}

TEST_F(PedAnimationLoading, NamesThatWouldLeaveThePedsFolderAreRefused) {
    type.Serve("walk01", 1.0f);
    // The names cover parent steps, a drive colon and both kinds of slash. The list of asked paths
    // stays empty through the whole loop, so a refused name does not go on to a fallback either.
    for (const char* name : {"..\\..\\system\\secret", "C:walk01", "sub/walk01", "sub\\walk01"}) {
        CLuaPedAnimationEntry entry = Entry(name);
        EXPECT_FALSE(entry.Load(type, 0)) << name;
        EXPECT_TRUE(type.asked.empty()) << name << ": nothing is asked for";
    }
    std::string path;
    EXPECT_TRUE(CLuaPedAnimationEntry::MakePath("walk01", &path));
    EXPECT_EQ(path, "[#PEDS]\\animations\\walk01.anm");
}

TEST_F(PedAnimationLoading, BlendTimesAreCappedToTheAnimationAndDefaulted) {
    type.Serve("walk01", 2.0f);
    // The clip lasts 2.0. A time of 5.0 is cut to 2.0, -1 takes the default 0.25, -1 with a
    // default of -0.5 ends at 0 with a warning, and 0.5 is kept as given.
    const struct {
        float blendTime;
        float defaultBlendTime;
        float expected;
        const char* warning;
    } cases[] = {
        {5.0f, 0.25f, 2.0f, "WARNING :: Blend time for [#PEDS]\\animations\\walk01.anm is longer than animation duration. capping "
                            "the length to duration."},
        {-1.0f, 0.25f, 0.25f, nullptr},
        {-1.0f, -0.5f, 0.0f, "WARNING :: Blend time for [#PEDS]\\animations\\walk01.anm is negative (-0.500000). Setting the "
                             "duration to 0."},
        {0.5f, 0.25f, 0.5f, nullptr},
    };
    for (const auto& c : cases) {
        report.clear();
        type.defaults.DefaultBlendTime = c.defaultBlendTime;
        // A new entry per row, because Load writes the corrected time back into BlendTime.
        CLuaPedAnimationEntry entry = Entry("walk01", 0.0f, c.blendTime);
        ASSERT_TRUE(entry.Load(type, 0));
        EXPECT_FLOAT_EQ(entry.BlendTime, c.expected) << c.blendTime;
        if (c.warning) {
            EXPECT_NE(report.find(c.warning), std::string::npos) << report;
        } else {
            EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
        }
    }
}

TEST_F(PedAnimationLoading, LoadingResolvesTheFilterBonesAndTheOnFrameBone) {
    type.Serve("walk01", 1.0f);
    CLuaPedAnimationEntry entry = Entry("walk01");
    // Filling Items only stores names. The bits stay unset until Load asks the type for its limb
    // masks.
    entry.Filter.Bones.Lost.Items = {"left_leg"};
    entry.Filter.Bones.Mask.Items = {"left_leg", "right_leg"};
    entry.OnFrame.AttachedTo = "Pelvis";
    ASSERT_TRUE(entry.Load(type, 0));
    EXPECT_EQ(entry.Filter.Bones.LostBits, std::uint64_t{1} << kPedLimbLeftLeg);
    EXPECT_EQ(entry.Filter.Bones.MaskBits, (std::uint64_t{1} << kPedLimbLeftLeg) | (std::uint64_t{1} << kPedLimbRightLeg));
    EXPECT_EQ(entry.OnFrame.AttachedBone, 3);
}

TEST_F(PedAnimationLoading, TheCheckEmptiesMissingBoneSlotsAndTriesEveryList) {
    type.Serve("walk01", 1.0f);
    type.Serve("getup01", 1.0f);
    // Slot 1 names a bone the model has, while 5 and 24 do not. Slot 22 is missing too but lies in
    // the unchecked gap, and 24 shows that checking resumes after it.
    type.slots = {{1, "Pelvis"}, {5, "Tail"}, {22, "Nothing"}, {24, "Wing"}};
    CLuaPedAnimations animations;
    // Lists is indexed by animation type number: 0 is get_up and 2 is walk.
    CLuaPedAnimationArray& getUp = animations.Lists[0];
    getUp.Entries.push_back(Entry("getup01", 1.5f));
    CLuaPedAnimationArray& walk = animations.Lists[2];
    // The entry that fails comes first, so the clip found for the second one proves the loop went
    // on.
    walk.Entries.push_back(Entry("missing01"));
    walk.Entries.push_back(Entry("walk01"));
    EXPECT_FALSE(animations.Check(type)) << "one entry has no file and no fallback";
    EXPECT_NE(report.find("Cannot find bone (5) Tail in model lead"), std::string::npos) << report;
    EXPECT_NE(report.find("Cannot find bone (24) Wing in model lead"), std::string::npos) << report;
    EXPECT_EQ(report.find("Nothing"), std::string::npos) << "slots 21 to 23 are not checked";
    EXPECT_EQ(type.slots[5], "");
    EXPECT_EQ(type.slots[1], "Pelvis");
    // The get-up list is marked and its speeds reset before it loads.
    EXPECT_EQ(getUp.Flags & kQvAnimListNoVelocity, kQvAnimListNoVelocity);
    EXPECT_FLOAT_EQ(getUp.Entries[0].Velocity, 0.0f);
    EXPECT_NE(report.find("get_up animation 'getup01' has a velocity this is being reset to 0"), std::string::npos);
    ASSERT_NE(getUp.Entries[0].Animation, nullptr);
    EXPECT_NE(walk.Entries[1].Animation, nullptr) << "the entries after a failure are still loaded";
    // The largest size is kept for the class, not per object, so other tests may have raised it;
    // only a lower bound holds here.
    EXPECT_GE(CLuaPedAnimationArray::GetLargestLoadedSize(), 2u);
    animations.ReleaseAll(type);
    EXPECT_EQ(getUp.Entries[0].Animation, nullptr);
    // Each successful lookup must be matched by one release, which brings every count back to 0.
    for (const auto& [clip, count] : type.holders) EXPECT_EQ(count, 0) << clip->name;
}


// A ped carrying a "HAT" and nothing else.
class HatWearer : public IPedBindTarget {
public:
    // The address of the hat member serves as the prop's identity, so a test can compare the bound
    // pointer with it.
    const void* FindPropByNameCrc(std::uint32_t crc) const override { return crc == qv_CRC32(0, "HAT", 3) ? &hat : nullptr; }
    int hat = 0;
};

TEST(PedModeBinding, EveryItemGetsThePedsPropsInTheMapsOrder) {
    // Names and checksums are both filled by hand, as binding looks props up by checksum.
    const auto item = [](const char* needed, const char* notNeeded) {
        CLuaPedModeItem made;
        made.Mode = 2;
        made.Filter.NeededProp = needed;
        made.Filter.NeededPropCrc = qv_CRC32(0, needed, static_cast<std::uint32_t>(std::strlen(needed)));
        made.Filter.NotNeededProp = notNeeded;
        made.Filter.NotNeededPropCrc = qv_CRC32(0, notNeeded, static_cast<std::uint32_t>(std::strlen(notNeeded)));
        return made;
    };
    // The expected order is spawn, calm down, then mode 2 with its next modes and its triggers,
    // giving indices 0 to 3. The trigger is pushed before the next mode below, so the order comes
    // from the map and not from insertion.
    CLuaPedModeMap map;
    map.Spawn.Items.push_back(item("HAT", ""));
    map.CalmDown.Items.push_back(item("", "HAT"));
    CLuaPedMode& walk = map.Modes[2];
    walk.Triggers[3].Items.push_back(item("BAG", "HAT"));
    walk.NextModes.Items.push_back(item("", ""));
    HatWearer ped;
    const std::vector<PedModeItemProps> props = map.BindToPed(ped);
    ASSERT_EQ(props.size(), 4u);
    EXPECT_EQ(props[0].needed, &ped.hat);
    EXPECT_EQ(props[1].notNeeded, &ped.hat);
    EXPECT_EQ(props[2].needed, nullptr) << "the mode's next modes come before its triggers";
    EXPECT_EQ(props[3].needed, nullptr) << "a bag it does not carry";
    EXPECT_EQ(props[3].notNeeded, &ped.hat);
    EXPECT_EQ(map.Spawn.Items[0].Filter.NeededProp, "HAT") << "the shared items are not changed";
}

}  // namespace ped_animation_loading_test
