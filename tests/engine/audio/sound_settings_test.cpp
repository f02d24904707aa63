// Sound parameter records: their start state, the mode flags, and the readers that take one key each
// from a description table.
#include "engine/audio/qv_SoundSettings.h"
#include "engine/audio/system/qv_SoundGroup.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "tests/support/system/log_capture.h"

#include <set>
#include <string>

namespace {

// Checks sound settings in both directions between Lua tables and records: single readers, the
// records' own ReadKey, and Write. A chunk assigns a table to the global t, its entries are
// offered one by one, and the tests look at the filled fields and at the keys left over. Records
// keep their contents between reads, which several tests use to show that a later table changes
// just what it names. The mode numbers and the bits in modeFlags describe the same choices and are
// checked together.
class SoundSettingsTest : public qv_luatest::LuaTest {
protected:
    // Offers every key of the table the chunk assigns to t to the readers, the way a description's reader
    // walks it.
    void Walk(const std::string& chunk, qvSoundSettings& params) {
        ASSERT_EQ(Run("t = " + chunk), "");
        state.pushGlobal("t");
        QV::CLuaTable table(state);
        state.get_CLuaTable(table);
        for (QV::CLuaTableIterator it = table.Begin(); it != table.End(); it.Next()) {
            // Evaluation ends at the first reader that accepts the key. Both "group" and "bus"
            // write to params.group, so which one lasts depends on the order in which they are
            // read.
            qvOptional::ReadAsset(params.asset, it) || qvOptional::ReadText64(params.group, it, "group") ||
                qvOptional::ReadText64(params.group, it, "bus") || qvOptional::ReadFloat(params.cutoff3dMin, it, "cutoff3d_min") ||
                qvOptional::ReadBool(params.replay, it, "replay");
        }
    }

    // Offers every key of the table to the record's own table reader; returns the keys it did not take.
    template <class Params>
    std::set<std::string> ReadTable(const std::string& chunk, Params& params) {
        // Collects the keys for which ReadKey returns false. Keys without a string form are
        // entered as "?", so several of them would show as one.
        std::set<std::string> left;
        // An EXPECT is used because gtest's ASSERT macros can only return from void functions, and
        // this one returns the set.
        EXPECT_EQ(Run("t = " + chunk), "");
        state.pushGlobal("t");
        QV::CLuaTable table(state);
        state.get_CLuaTable(table);
        for (QV::CLuaTableIterator it = table.Begin(); it != table.End(); it.Next()) {
            if (!params.ReadKey(it)) left.insert(it.GetKeyString() ? it.GetKeyString() : "?");
        }
        return left;
    }
};

TEST_F(SoundSettingsTest, ANewRecordHasNothingSetAndItsModesFollowTheFlags) {
    const qvSoundSettings fresh(kQvSoundMode_3D | kQvSoundMode_LoopOff);
    EXPECT_EQ(fresh.mode3D, 1);
    EXPECT_EQ(fresh.loopOffMode, 1);
    EXPECT_EQ(fresh.rollOffMode, -1);
    for (std::uint8_t has : {fresh.volume.has, fresh.frequency.has, fresh.pitch.has, fresh.priority.has, fresh.doppler.has,
                             fresh.cutoff3dMin.has, fresh.cutoff3dMax.has, fresh.replay.has, fresh.pitchVary.has,
                             fresh.volumeVary.has, fresh.panVary.has, fresh.name.has, fresh.group.has,
                             fresh.asset.has, fresh.isStream.has, fresh.asynchronous.has, fresh.compress.has}) {
        EXPECT_EQ(has, 0);
    }
    EXPECT_STREQ(fresh.asset.text, "");

    // The kept column gives modeFlags after construction. Within a group the losing bit is
    // removed, so 2D with 3D leaves just 2D, while the ungrouped 0x40 passes through unchanged.
    const struct {
        std::uint32_t flags;
        std::int32_t mode3D, rollOff, loopOff;
        std::uint32_t kept;
    } cases[] = {
        {0, -1, -1, -1, 0},
        {kQvSoundMode_2D | kQvSoundMode_3D, 0, -1, -1, kQvSoundMode_2D},  // the first listed bit wins
        {kQvSoundMode_RollOffLinearSquare | 0x40, -1, 2, -1, kQvSoundMode_RollOffLinearSquare | 0x40},
        {kQvSoundMode_RollOffInverse | kQvSoundMode_RollOffLinearSquare | kQvSoundMode_LoopNormal, -1, 1, 0,
         kQvSoundMode_RollOffInverse | kQvSoundMode_LoopNormal},
    };
    for (const auto& c : cases) {
        const qvChannelSettings params(c.flags);
        EXPECT_EQ(params.mode3D, c.mode3D) << std::hex << c.flags;
        EXPECT_EQ(params.rollOffMode, c.rollOff) << std::hex << c.flags;
        EXPECT_EQ(params.loopOffMode, c.loopOff) << std::hex << c.flags;
        EXPECT_EQ(params.modeFlags, c.kept) << std::hex << c.flags;
    }
}

TEST_F(SoundSettingsTest, ReadersTakeTheirKeyInAnyCaseAndNothingElse) {
    for (const char* key : {"ASSET", "Asset", "asset"}) {
        qvSoundSettings params(0);
        Walk(std::string("{") + key + " = 'engine.wav'}", params);
        EXPECT_EQ(params.asset.has, 1) << key;
        EXPECT_STREQ(params.asset.text, "engine.wav") << key;
    }
    qvSoundSettings params(0);
    Walk("{assets = 'x.wav', [1] = 'asset', Cutoff3D_Min = 12.5, REPLAY = true}", params);
    // The key has to match as a whole: "assets" is another key, and the entry [1] has "asset" as
    // its value, not its key.
    EXPECT_EQ(params.asset.has, 0);
    EXPECT_EQ(params.cutoff3dMin.has, 1);
    EXPECT_EQ(params.cutoff3dMin.value, 12.5f);
    EXPECT_EQ(params.replay.has, 1);
    EXPECT_TRUE(params.replay.value);

    // "group" and "bus" fill one field: the later read stays.
    Walk("{group = 'music'}", params);
    // Two walks are needed because Lua leaves the iteration order within one table open, which
    // would make the winner uncertain.
    Walk("{bus = 'effects'}", params);
    EXPECT_STREQ(params.group.text, "effects");
    Walk("{group = 'music'}", params);
    EXPECT_STREQ(params.group.text, "music");

    // A text longer than its field is refused whole (a cut name would hash as another name) and logged;
    // one that fits exactly is taken. The capture keeps this process's log file closed, so the tests that
    // read their own log in a child still open theirs.
    {
        qv_test::LogCapture log;
        Walk("{asset = string.rep('a', 256), bus = string.rep('b', 64)}", params);
        EXPECT_EQ(qv_test::LogCapture::Count("is longer than"), 2);
    }
    // The refused asset leaves the entry unset, and the refused bus leaves "music" from the walk
    // before. A refusal therefore neither clears nor half-fills a field.
    EXPECT_EQ(params.asset.has, 0);
    EXPECT_STREQ(params.group.text, "music");
    // These are the longest texts that fit: 255 and 63 characters plus a terminator. One character
    // more was refused above.
    Walk("{asset = string.rep('a', 255), bus = string.rep('b', 63)}", params);
    EXPECT_EQ(std::string(params.asset.text), std::string(255, 'a'));
    EXPECT_EQ(std::string(params.group.text), std::string(63, 'b'));
}

TEST_F(SoundSettingsTest, TableReadersTakeEveryKnownKeyAndKeepTheModeFlagsInStep) {
    // The record starts with looping and 2D, the opposite of what the table asks for. The readers
    // must therefore replace the old bits and not merely add new ones.
    qvSoundSettings buffer(kQvSoundMode_LoopNormal | kQvSoundMode_2D);
    const std::set<std::string> left = ReadTable(
        "{VOLUME = 0.5, Pitch = 2, priority = 200, doppler = 1.5, cutoff3d_min = 1, cutoff3d_max = 50, replay = true,"
        " isLooping = false, is3D = true, mode = 'inverse', pitchVary = 0.1, volumeVary = 0.2, panVary = 0.3,"
        " isStream = true, asynchronous = false, compress = true, bus = 'fx', asset = 'crash.wav', loudness = 3}",
        buffer);
    // Just the unknown key is left, which also shows that VOLUME and Pitch were taken despite
    // their capitals.
    EXPECT_EQ(left, (std::set<std::string>{"loudness"}));
    EXPECT_EQ(buffer.volume.value, 0.5f);
    EXPECT_EQ(buffer.pitch.value, 2.0f);
    EXPECT_EQ(buffer.priority.has, 1);
    EXPECT_EQ(buffer.priority.value, 200);
    EXPECT_EQ(buffer.doppler.value, 1.5f);
    EXPECT_EQ(buffer.cutoff3dMax.value, 50.0f);
    EXPECT_EQ(buffer.frequency.has, 0);
    EXPECT_EQ(buffer.panVary.value, 0.3f);
    // An explicit false is still a given value: has is 1 while the value is false.
    EXPECT_EQ(buffer.asynchronous.has, 1);
    EXPECT_FALSE(buffer.asynchronous.value);
    EXPECT_STREQ(buffer.group.text, "fx");
    EXPECT_STREQ(buffer.asset.text, "crash.wav");
    // The field counts the other way round from the key: isLooping = false gives 1, and isLoop =
    // true further down gives 0.
    EXPECT_EQ(buffer.loopOffMode, 1);
    EXPECT_EQ(buffer.mode3D, 1);
    EXPECT_EQ(buffer.rollOffMode, 1);
    // The LoopNormal and 2D bits from the start are gone, so the flags agree with the three mode
    // numbers above.
    EXPECT_EQ(buffer.modeFlags, kQvSoundMode_LoopOff | kQvSoundMode_3D | kQvSoundMode_RollOffInverse);

    // The playback record leaves the buffer's keys; an unknown roll-off name is taken and changes nothing.
    qvChannelSettings sound(0);
    EXPECT_EQ(ReadTable("{asset = 'a.wav', isLoop = true, mode = 'linear_square'}", sound), (std::set<std::string>{"asset"}));
    EXPECT_EQ(sound.loopOffMode, 0);
    EXPECT_EQ(sound.rollOffMode, 2);
    EXPECT_EQ(sound.modeFlags, kQvSoundMode_LoopNormal | kQvSoundMode_RollOffLinearSquare);
    // This reads into the same record again. Both keys are taken, yet only the 3D choice changes,
    // and the loop and roll-off modes from the first table remain.
    EXPECT_TRUE(ReadTable("{mode = 'logarithmic', is3D = false}", sound).empty());
    EXPECT_EQ(sound.rollOffMode, 2);
    EXPECT_EQ(sound.mode3D, 0);
    EXPECT_EQ(sound.modeFlags, kQvSoundMode_LoopNormal | kQvSoundMode_RollOffLinearSquare | kQvSoundMode_2D);
}

TEST_F(SoundSettingsTest, GroupSettingsTakeTheirOwnKeysFirstAndAWrongValueTypeRaises) {
    // A group record has two levels: keys with the group_ prefix fill its own fields, and plain
    // ones such as volume go to the channel settings inside it. The asset key belongs to neither
    // and is left over.
    qvSoundGroupSettings group;
    EXPECT_EQ(ReadTable("{group_volume = 0.5, GROUP_PITCH = 2, volume = 0.25, asset = 'x.wav'}", group),
              (std::set<std::string>{"asset"}));
    EXPECT_EQ(group.groupVolume.has, 1);
    EXPECT_EQ(group.groupVolume.value, 0.5f);
    EXPECT_EQ(group.groupPitch.value, 2.0f);
    EXPECT_EQ(group.channel.volume.value, 0.25f);

    // A known key given the wrong type raises the binding's parameter mismatch inside the script call.
    qvSoundSettings buffer(0);
    // The error needs a running script call to catch it, so the table is handed to a probe
    // function and not read through ReadTable. CallProbe returns the error's text.
    const std::string error = CallProbe("{volume = 'loud'}", [&buffer](QV::CLuaStack& stack) {
        QV::CLuaTable table(stack);
        stack.get_CLuaTable(table);
        for (QV::CLuaTableIterator it = table.Begin(); it != table.End(); it.Next()) buffer.ReadKey(it);
        return 0;
    });
    EXPECT_EQ(error, qv_luatest::RaisedInTest(" parameter mismatch or too few parameters [expected qvScalar]"));
}

TEST_F(SoundSettingsTest, WrittenTablesHoldOnlyTheSetEntriesUnderTheirShownNames) {
    qvSoundSettings read(0);
    ReadTable("{isStream = true, isLoop = false, is3D = true, mode = 'linear_square', priority = 40, replay = true,"
              " volumeVary = 0.5, bus = 'sfx', asset = 'a.wav'}",
              read);
    // The name is set directly on the record, so that its absence from the written table below
    // shows Write leaving it out.
    read.name = {1, "crash"};
    QV::CLuaTable written(state);
    read.Write(written);
    // Push puts the filled table on the Lua stack, and lua_setglobal pops it again while naming it
    // w for the expressions below.
    written.Push();
    lua_setglobal(L(), "w");
    // The nil rows have different causes. pitchVary, volume and asynchronous were not set; replay
    // and name were set but are not written; isStream and bus appear under other names, streamed
    // and group.
    const struct {
        const char* expression;
        const char* shown;
    } cases[] = {
        {"w.streamed", "true"},      {"w.isStream", "nil"},   {"w.isLooping", "false"}, {"w.is3D", "true"},
        {"w.mode", "linear_square"}, {"w.priority", "40"},    {"w.volumeVary", "0.5"},  {"w.pitchVary", "nil"},
        {"w.group", "sfx"},          {"w.bus", "nil"},        {"w.asset", "a.wav"},     {"w.replay", "nil"},
        {"w.name", "nil"},           {"w.volume", "nil"},     {"w.asynchronous", "nil"},
    };
    for (const auto& c : cases) EXPECT_EQ(Eval(c.expression), c.shown) << c.expression;

    // What was written reads back into the same entries (the stream flag aside, which is shown only).
    qvSoundSettings again(0);
    // The chunk becomes "t = w", so the written table itself is read. The key "streamed" is left
    // over because the reader knows this entry as isStream.
    EXPECT_EQ(ReadTable("w", again), (std::set<std::string>{"streamed"}));
    EXPECT_EQ(again.loopOffMode, read.loopOffMode);
    EXPECT_EQ(again.modeFlags, read.modeFlags);
    EXPECT_STREQ(again.group.text, "sfx");

    qvSoundGroupSettings group;
    group.groupPitch = {1, 1.5f};
    group.channel.doppler = {1, 2.0f};
    QV::CLuaTable groupTable(state);
    group.Write(groupTable);
    groupTable.Push();
    lua_setglobal(L(), "g");
    EXPECT_EQ(Eval("g.group_pitch"), "1.5");
    // The nested channel's entries are written into the same table as the group's own, without a
    // level between them.
    EXPECT_EQ(Eval("g.doppler"), "2");
    EXPECT_EQ(Eval("g.group_volume"), "nil");
}

}  // namespace
