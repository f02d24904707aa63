// The animation types and the animation records of a ped type: the registry's numbers and names, the
// filter's fields and its tests in order, the lists read from a type file (entries counted from 0), the
// type flags' say on the lists, and the exact dumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/hash/qv_CRC32.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/CLuaPedModeItems.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/pedtypes/PedTypeRegistration.h"
#include "game/pedtypes/PedTypeReport.h"
#include "game/tuning/tuning_test_support.h"

namespace ped_animation_records_test {

// The fixture hands two of its own members to Lua as the globals anims and filter. A test writes
// them with type file text and then reads the same objects from C++.
class PedAnimationRecords : public qv_tuningtest::TuningTest {
protected:
    PedAnimationRecords() {
        // Numbers are given out in order of registration, so the tests need an empty registry to
        // start from.
        PedAnimType_Clear();
        PedAnimType_RegisterBuiltIns();
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        RegisterPedTypeClasses(L, *Lua().GetLuaLock());
        // Lua gets a pointer to the member, not a copy, which is why writes made through Do show
        // up in animations.
        CLuaTypeBinding<CLuaPedAnimations>::Push(L, &animations);
        lua_setglobal(L, "anims");
        CLuaTypeBinding<CLuaPedFilter>::Push(L, &filter);
        lua_setglobal(L, "filter");
        PedType_SetReportEnabled(true);
        PedType_SetReportTarget(&report);
    }
    ~PedAnimationRecords() override {
        PedType_SetReportTarget(nullptr);
        // The globals refer to members that are destroyed after this body, so Lua must let go of
        // them and collect first.
        Do("anims = nil filter = nil collectgarbage()");
        PedAnimType_Clear();
    }

    CLuaPedAnimations animations;
    CLuaPedFilter filter;
    std::string report;
};

TEST_F(PedAnimationRecords, TheBuiltInTypesKeepTheirNumbersAndNewNamesFollow) {
    // The names are in mixed case on purpose, since lookup ignores case.
    const struct {
        const char* name;
        std::uint32_t number;
        std::uint32_t flags;
    } builtIns[] = {{"get_up", 0, 15}, {"WALK", 2, 2}, {"turn_left", 7, 26}, {"Cycling", 12, 2048}, {"cycle_stand", 13, 0}};
    for (const auto& c : builtIns) {
        const PedAnimType* type = PedAnimType_Find(c.name);
        ASSERT_NE(type, nullptr) << c.name;
        EXPECT_EQ(type->number, c.number) << c.name;
        EXPECT_EQ(type->flags, c.flags) << c.name;
    }
    PedAnimType_RegisterBuiltIns();
    EXPECT_EQ(PedAnimType_Count(), 14u) << "a second run registers nothing";
    // Assigning a list under an unknown name registers that name as a type. The built-ins take 0
    // to 13, so this one becomes 14, without flags.
    Do("anims.stagger = {{anim = 'stagger01'}}");
    const PedAnimType* stagger = PedAnimType_Find("Stagger");
    ASSERT_NE(stagger, nullptr);
    EXPECT_EQ(stagger->number, 14u);
    EXPECT_EQ(stagger->flags, 0u);
    EXPECT_STREQ(PedAnimType_StateName(2), "walk");
    // Numbers past the end and below zero both give the fixed text instead of reading outside the
    // registry.
    EXPECT_STREQ(PedAnimType_StateName(99), "NO HIGH LEVEL STATE SPECIFIED");
    EXPECT_STREQ(PedAnimType_StateName(-1), "NO HIGH LEVEL STATE SPECIFIED");
}

TEST_F(PedAnimationRecords, AreaFlagsPropsAndTheirTexts) {
    Do("filter.NeededAppFlags = {'walkable', 'SITABLE'}");
    // Walkable is 1 and sitable is 8, which add up to 9; names match in any case.
    EXPECT_EQ(filter.NeededAppFlags, 9u);
    Do("filter.NeededAppFlags = {'Walkable', 'Hop', 7}");
    EXPECT_EQ(filter.NeededAppFlags, 1u) << "replaced, not merged; unknown names and non-texts skipped";
    // Only the unknown name is reported. The number 7 in the list is skipped without a message.
    EXPECT_EQ(report, "WARNING :: Unknown AppFlag Hop\n");
    EXPECT_EQ(CLuaPedFilter::AreaFlagNames(kQvPedAreaWalkable | kQvPedAreaPanicable), " WALKABLE , PANICABLE ");
    // No flags still give one space, which is where the "{ }" in the filter's dump comes from.
    EXPECT_EQ(CLuaPedFilter::AreaFlagNames(0), " ");

    Do("filter.NeededProp = 'hat'");
    // The name is put in upper case when written, and the checksum is taken over that form.
    // Checksums made elsewhere must use upper case to match.
    EXPECT_EQ(Eval("filter.NeededProp"), "HAT");
    EXPECT_EQ(filter.NeededPropCrc, qv_CRC32(0, "HAT", 3));
    Do("filter.NotNeededProp = ''");
    EXPECT_EQ(filter.NotNeededPropCrc, 0u) << "an empty name tests nothing";

    // The dump shows what the assignments above left behind: the prop HAT and area flags 1. Line
    // ends mix \r and \n, and the comparison is exact, so any change to them fails here.
    EXPECT_EQ(filter.Dump(),
              "\t\t\t\t\tNeededAccessory= HAT\r\t\t\t\t\tNotNeededAccessory= <EMPTY>\r"
              "\t\t\t\t\tNeededAppFlags= 1 { WALKABLE }\r\t\t\t\t\tNotNeededAppFlags= 0 { }\r"
              "\t\t\t\t\tBones=\r\t\t\t\t\t\tMask=\r\t\t\t\t\t\t\t<EMPTY>\n\t\t\t\t\t\tLost=\r\t\t\t\t\t\t\t<EMPTY>\n"
              "\t\t\t\t\t\tNotAnswer= FALSE\r\t\t\t\t\tFaceDown= FALSE\r\t\t\t\t\tJointsNeeded= FALSE\r");
}

// Limb masks of a body form: one bit per limb, the head in the high word.
constexpr std::uint64_t kLimbs[kPedLimbCount] = {0x1, 0x2, 0x4, 0x8, std::uint64_t{1} << 40};
// Cases start from every bone present and clear what the ped has lost: kAll & ~0x4 lacks the left
// leg alone.
constexpr std::uint64_t kAll = ~std::uint64_t{0};

TEST_F(PedAnimationRecords, TheFilterTestsRunInOrderAndOnlyWhatWasGiven) {
    PedFilterFacts plain;
    EXPECT_TRUE(filter.Test(plain)) << "an empty filter passes";

    Do("filter.Bones = {Mask = {'left_leg', 'right_leg', 'tail'}, Lost = {'LEFT_LEG'}}");
    // Resolve turns names into bits with this body's masks, and Test reads only the bits. 'tail'
    // names no limb and adds nothing, so the mask is 0x4 | 0x8 = 0xC.
    filter.Bones.Resolve(kLimbs);
    EXPECT_EQ(filter.Bones.MaskBits, 0xCu);
    EXPECT_EQ(filter.Bones.LostBits, 0x4u);
    // Within the mask, the missing bones must be exactly the lost ones. Both legs gone gives 0xC
    // against 0x4 and fails; a lost head at bit 40 lies outside the mask and changes nothing.
    const struct {
        const char* what;
        std::uint64_t present;
        bool passes;
    } peds[] = {{"left leg lost, right kept", kAll & ~0x4ull, true},
                {"both legs kept", kAll, false},
                {"both legs lost", kAll & ~0xCull, false},
                {"left leg and head lost", kAll & ~0x4ull & ~kLimbs[kPedLimbHead], true}};
    for (const auto& c : peds) {
        PedFilterFacts ped;
        ped.presentBones = c.present;
        EXPECT_EQ(filter.Test(ped), c.passes) << c.what;
        filter.Bones.NotAnswer = true;
        EXPECT_EQ(filter.Test(ped), !c.passes) << c.what << " (NotAnswer)";
        // Set back so the next row starts with the plain test again.
        filter.Bones.NotAnswer = false;
    }

    CLuaPedFilter side;
    // A separate flag records that the side was given, because false is a meaningful value too and
    // must differ from "not asked".
    side.LayingOnLeftSideSet = true;
    side.LayingOnLeftSide = true;
    PedFilterFacts ped;
    ped.xAxisDown = false;
    EXPECT_TRUE(side.Test(ped));
    ped.xAxisDown = true;
    EXPECT_FALSE(side.Test(ped));

    CLuaPedFilter areas;
    areas.NeededAppFlags = kQvPedAreaSitable;
    areas.NotNeededAppFlags = kQvPedAreaPanicable;
    PedFilterFacts off;
    EXPECT_FALSE(areas.Test(off)) << "needed flags want the ped on the mesh";
    PedFilterFacts on;
    on.onMesh = true;
    // All needed flags must be present, and extra ones such as walkable do no harm. One forbidden
    // flag, added below, is enough to fail.
    on.areaFlags = kQvPedAreaSitable | kQvPedAreaWalkable;
    EXPECT_TRUE(areas.Test(on));
    on.areaFlags |= kQvPedAreaPanicable;
    EXPECT_FALSE(areas.Test(on));

    CLuaPedFilter props;
    props.NeededProp = "hat";
    props.NotNeededProp = "umbrella";
    // Writing the fields from C++ skips the upper-casing done for Lua, so the checksums are set by
    // hand. The names stay in lower case and the test still passes, because matching goes by
    // checksum.
    props.NeededPropCrc = qv_CRC32(0, "HAT", 3);
    props.NotNeededPropCrc = qv_CRC32(0, "UMBRELLA", 8);
    std::vector<std::uint32_t> carried{qv_CRC32(0, "HAT", 3)};
    PedFilterFacts carrier;
    // The facts hold a pointer to the list, so the vector must outlive them, and the push below is
    // seen without setting it again.
    carrier.propNameCrcs = &carried;
    EXPECT_TRUE(props.Test(carrier));
    carried.push_back(props.NotNeededPropCrc);
    EXPECT_FALSE(props.Test(carrier));
    EXPECT_FALSE(props.Test(PedFilterFacts{})) << "no props at all";
}

TEST_F(PedAnimationRecords, ZonesAreResolvedPerPed) {
    Do("filter.NeededZone = 'Park' filter.NotNeededZone = 'road'");
    const std::vector<std::string> first{"ROAD", "park"};
    const std::vector<std::string> second{"park"};
    // Indices are returned instead of stored in the filter, so one filter can serve peds with
    // different zone lists. Park is 1 in the first list and 0 in the second; road is 0 and then -1
    // for absent.
    const CLuaPedFilter::ZoneIndices a = filter.ResolveZones(first);
    const CLuaPedFilter::ZoneIndices b = filter.ResolveZones(second);
    EXPECT_EQ(a.needed, 1);
    EXPECT_EQ(a.notNeeded, 0);
    EXPECT_EQ(b.needed, 0);
    EXPECT_EQ(b.notNeeded, -1);
    // One element per zone of the first list, in the same order: outside the road at 0, inside the
    // park at 1.
    std::vector<bool> inside{false, true};
    PedFilterFacts ped;
    ped.zonesInside = &inside;
    ped.neededZone = a.needed;
    ped.notNeededZone = a.notNeeded;
    EXPECT_TRUE(filter.Test(ped));
    inside[0] = true;
    EXPECT_FALSE(filter.Test(ped)) << "inside the zone it must not be in";
    // With two zones, index 5 is out of range and counts as not being inside.
    ped.notNeededZone = 5;
    EXPECT_TRUE(filter.Test(ped)) << "an index beyond the list passes the not-needed test";
    ped.neededZone = 5;
    EXPECT_FALSE(filter.Test(ped)) << "...and fails the needed one";
}

TEST_F(PedAnimationRecords, ListsReadFromATypeFileAndTheirDumps) {
    Do("anims.walk = {{anim = 'walk01', Weight = 2, Velocity = 1.5}, {anim = 'walk02', OnFrame = {Effect = 'puff'}}}");
    const CLuaPedAnimationArray* walk = animations.Find("Walk");
    ASSERT_NE(walk, nullptr);
    ASSERT_EQ(walk->Entries.size(), 2u);
    EXPECT_EQ(walk->Entries[0].anim, "walk01");
    // Fields left out of the table take their defaults: weight 1, blend time -1 and a frame that
    // never comes.
    EXPECT_EQ(walk->Entries[1].Weight, 1.0f);
    EXPECT_EQ(walk->Entries[1].BlendTime, -1.0f);
    EXPECT_EQ(walk->Entries[1].OnFrame.Frame, kQvPedOnFrameNever);
    // Entries count from 0, unlike Lua's own tables. Reading past the end gives nil, and so does a
    // list that was never set.
    EXPECT_EQ(Eval("anims.walk[0].anim, anims.walk[1].OnFrame.Effect, anims.walk[2], anims.run"), "walk01,puff,nil,nil");
    Do("anims.walk[99] = {anim = 'walk03'}");
    EXPECT_EQ(animations.Find("walk")->Entries.back().anim, "walk03") << "appended whatever the key";
    ExpectOutcome("anims.walk[0].OnFrame.Frame = -1", "parameter mismatch");
    // The refused write left the old frame in place.
    EXPECT_EQ(animations.Find("walk")->Entries[0].OnFrame.Frame, kQvPedOnFrameNever);

    EXPECT_EQ(walk->Entries[1].OnFrame.Dump(), "\t\t\t\tFrame = 9999\r\t\t\t\tAction = puff\r");
    EXPECT_EQ(CLuaPedAnimationArray().Dump(), "\t\t\t<empty>\n");
    const std::string text = Eval("tostring(anims)");
    // Searching backwards from position 0 can match only at the start, so this checks the
    // beginning of the text.
    EXPECT_EQ(text.rfind("\t\twalk = \n\t\t\t[  0] = \r\t\t\t\tName = walk01\r\t\t\t\tVelocity = 1.500000\r", 0), 0u) << text;

    // A table replaces the list; an object of the class is copied.
    Do("anims.idle = {{anim = 'idle01'}} anims.idle = anims.walk");
    // Three entries: the two from the table plus the one appended under key 99.
    EXPECT_EQ(animations.Find("idle")->Entries.size(), 3u);
    Do("anims.idle = {}");
    EXPECT_TRUE(animations.Find("idle")->Empty());
    // The list still exists and Find returns it, but with true as the second argument an empty
    // list is treated as none.
    EXPECT_EQ(animations.FindByNumber(PedAnimType_Find("idle")->number, true), nullptr);
    // Values handed out for a list or an entry go stale with what holds them, never dangle.
    Do("local own = CLuaPedAnimations() own.run = {{anim = 'r'}} keptList = own.run keptEntry = own.run[0] "
       "own = nil collectgarbage() collectgarbage()");
    // Both kept values are globals that outlive the object owning the list. Using them must raise
    // a Lua error, not read freed memory.
    EXPECT_NE(Run("return keptList[0]").find("Invalid object reference passed to C++"), std::string::npos);
    EXPECT_NE(Run("return keptEntry.anim").find("Invalid object reference passed to C++"), std::string::npos);
    EXPECT_TRUE(animations.SetLockIndex("walk", 1));
    EXPECT_FALSE(animations.SetLockIndex("run", 0)) << "no list";
    EXPECT_EQ(animations.Find("walk")->LockIndex, 1);
}

TEST_F(PedAnimationRecords, AnEntrysFlagsAreReadAsTwoWordsAndPrintClearFirst) {
    Do("anims.walk = {{anim = 'w', Flags = {Set = {'NoBlend', 'Looping'}, Clear = {'Clamp'}, Other = 1}}}");
    // The reference stays in use through the writes below, which change this entry's words in
    // place. Replacing the whole walk list would invalidate it.
    const CLuaAnimDualFlags& flags = animations.Find("walk")->Entries[0].Flags;
    // 0x80 | 0x40 is the 192 that Lua reads back below, and 0x20 is the 32.
    EXPECT_EQ(flags.Set.Word, 0x80u | 0x40u);
    EXPECT_EQ(flags.Clear.Word, 0x20u);
    EXPECT_EQ(Eval("anims.walk[0].Flags.Set.Looping, anims.walk[0].Flags.Clear.x, anims.walk[0].Flags.Other"),
              "192,32,nil")
        << "a word reads whole through any key; an unknown key is nil";
    // A list adds to a word; an object replaces both words.
    Do("anims.walk[0].Flags.Clear = {'DontPreserveRotations'}");
    // The new bit 0x01 joins the 0x20 already there.
    EXPECT_EQ(flags.Clear.Word, 0x21u);
    // Applied over a mode's word: the Clear bits go, then the Set bits come.
    EXPECT_EQ(flags.Apply(0x61u), 0xC0u);
    Do("local d = CLuaAnimDualFlags() d.Set = {'Clamp'} anims.walk[0].Flags = d");
    EXPECT_EQ(flags.Set.Word, 0x20u);
    // The object had no Clear bits, and that emptiness is copied as well.
    EXPECT_EQ(flags.Clear.Word, 0u);

    CLuaAnimDualFlags noBlend;
    noBlend.Set.Word = 0x80u;
    EXPECT_EQ(noBlend.Dump(), "\t\t\t\t\tClear = \r\t\t\t\t\t{\r\t\t\t\t\t}\n\t\t\t\t\tSet = \r\t\t\t\t\t{\r"
                              "\t\t\t\t\t\tNoBlend,\r\t\t\t\t\t}\r");
    const std::string entry = animations.Find("walk")->Entries[0].Dump();
    EXPECT_NE(entry.find("\t\t\t\tFlags = \n\t\t\t\t\tClear = \r"), std::string::npos) << entry;
}

TEST_F(PedAnimationRecords, TypeFlagsResetSpeedsAndMarkTheLists) {
    Do("anims.get_up = {{anim = 'up01', Velocity = 2}, {anim = 'up02'}} "
       "anims.trip_ragdoll = {{anim = 'trip01', Velocity = 1}} anims.walk = {{anim = 'w', Velocity = 1}}");
    // Type flags 15 on get_up reset the speeds and mark the list, while walk with flags 2 keeps
    // its speed.
    animations.ApplyTypeFlags();
    EXPECT_EQ(animations.Find("get_up")->Flags, kQvAnimListNoVelocity);
    EXPECT_EQ(animations.Find("get_up")->Entries[0].Velocity, 0.0f);
    EXPECT_EQ(animations.Find("trip_ragdoll")->Flags, 0u) << "flag 8 resets speeds only";
    EXPECT_EQ(animations.Find("trip_ragdoll")->Entries[0].Velocity, 0.0f);
    EXPECT_EQ(animations.Find("walk")->Entries[0].Velocity, 1.0f);
    // The entry up02 had no speed, so it gets no message. The text says get_up for any type,
    // trip_ragdoll included.
    EXPECT_EQ(report,
              "get_up animation 'up01' has a velocity this is being reset to 0\n"
              "get_up animation 'trip01' has a velocity this is being reset to 0\n");
}

TEST_F(PedAnimationRecords, ModeItemsKeepKnownModesAndTheCheckDropsThoseWithoutAnimations) {
    CLuaPedModeItems items;
    {
        // The scope closes the stack before the Lua code below runs.
        QV::CStack stack(Lua());
        CLuaTypeBinding<CLuaPedModeItems>::Push(stack.getState(), &items);
        lua_setglobal(stack.getState(), "items");
    }
    // The keys do not matter, as each assignment appends. Dropping hop leaves walk, panic and
    // walk.
    Do("items.x = {Mode = 'walk', Weight = 2} items[7] = {Mode = 'hop'} items.y = {Mode = 'PANIC'} "
       "items.z = {Mode = 'walk', Weight = 5}");
    ASSERT_EQ(items.Items.size(), 3u) << "an item without a known mode is dropped";
    EXPECT_EQ(report, "WARNING ignoring Mode 'hop' as it not recognized\n");
    // Reading by mode name gives a weight: 2 from the first walk item and not 5 or the sum, the
    // default 1 for panic, and 0 for a mode without an item or an unknown name.
    EXPECT_EQ(Eval("items.walk, items.panic, items.run, items.nothing"), "2,1,0,0") << "the first walk item's weight";
    EXPECT_EQ(CLuaPedModeItems().Dump(), "\t\t\t\t\t\t\t<EMPTY>\r");
    EXPECT_EQ(items.Items[1].Dump().rfind("{\r\t\t\t\tMode = panic\r\t\t\t\t\tWeight = 1\r", 0), 0u);

    Do("anims.walk = {{anim = 'w'}} anims.panic = {}");
    report.clear();
    std::vector<std::int32_t> asked;
    // Items whose mode has no animations are removed before the callback is asked. It therefore
    // sees mode 2 twice and never panic.
    const bool kept = items.Check(animations, kLimbs, [&asked](std::int32_t mode) {
        asked.push_back(mode);
        return true;
    });
    EXPECT_TRUE(kept);
    EXPECT_EQ(report, "Cannot find animation type panic\r\n") << "an empty list counts as none";
    ASSERT_EQ(items.Items.size(), 2u);
    EXPECT_EQ(asked, (std::vector<std::int32_t>{2, 2}));

    report.clear();
    // A false from the callback removes the item. Both walk items go, and the check fails because
    // nothing is left.
    EXPECT_FALSE(items.Check(animations, kLimbs, [](std::int32_t) { return false; }));
    EXPECT_EQ(report, "WARNING removing Mode 'walk' as it has not been used\r\n"
                      "WARNING removing Mode 'walk' as it has not been used\r\n");
    EXPECT_FALSE(CLuaPedModeItems().Check(animations, kLimbs, nullptr)) << "an empty list fails";
    // The global points at a local of this test, so it is dropped and collected before that object
    // goes out of scope.
    Do("items = nil collectgarbage()");
}

}  // namespace ped_animation_records_test
