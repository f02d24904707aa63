// Sound parameter records: their start state, the mode flags, and the readers that take one key each
// from a description table.
#include "engine/audio/qv_SoundParams.h"
#include "engine/scripting/lua_test_support.h"
#include "engine/scripting/qv_LuaTable.h"

#include <string>

namespace {

// Runs Lua chunks that build a description table and offers its entries to the optional-value
// readers, then checks which fields of a parameter record were filled. Each field pairs a has flag
// with a value, so an entry that was not given can be told from one given as zero or false. A
// record passed to several walks keeps what earlier ones set, and the later checks build on that.
// The constructor's handling of mode flags is checked separately, without a table.
class SoundParamsTest : public qv_luatest::LuaTest {
protected:
    // Offers every key of the table the chunk assigns to t to the readers, the way a description's reader
    // walks it.
    void Walk(const std::string& chunk, qvSoundBufferParams& params) {
        // Run returns the error text, empty on success. A failed assertion here leaves only Walk,
        // and the calling test goes on.
        ASSERT_EQ(Run("t = " + chunk), "");
        state.pushGlobal("t");
        QV::CLuaTable table(state);
        state.get_CLuaTable(table);
        for (QV::CLuaTableIterator it = table.Begin(); it != table.End(); it.Next()) {
            // The chain stops at the first reader that takes the key, so later readers see just
            // the keys the earlier ones declined.
            qvOptional::ReadAsset(params.asset, it) || qvOptional::ReadText64(params.group, it, "group") ||
                qvOptional::ReadText64(params.group, it, "bus") || qvOptional::ReadFloat(params.cutoff3dMin, it, "cutoff3d_min") ||
                qvOptional::ReadBool(params.replay, it, "replay");
        }
    }
};

TEST_F(SoundParamsTest, ANewRecordHasNothingSetAndItsModesFollowTheFlags) {
    const qvSoundBufferParams fresh(kQvSoundMode_3D | kQvSoundMode_LoopOff);
    EXPECT_EQ(fresh.mode3D, 1);
    EXPECT_EQ(fresh.loopOffMode, 1);
    EXPECT_EQ(fresh.rollOffMode, -1);
    for (std::uint8_t has : {fresh.volume.has, fresh.reserved.has, fresh.pitch.has, fresh.priority.has, fresh.doppler.has,
                             fresh.cutoff3dMin.has, fresh.cutoff3dMax.has, fresh.replay.has, fresh.pitchVary.has,
                             fresh.volumeVary.has, fresh.panVary.has, fresh.reservedText.has, fresh.group.has,
                             fresh.asset.has, fresh.isStream.has, fresh.asynchronous.has, fresh.compress.has}) {
        EXPECT_EQ(has, 0);
    }
    EXPECT_STREQ(fresh.asset.text, "");

    // The kept column is what modeFlags holds after construction. Losing bits of a group are
    // dropped: inverse with linear square gives roll-off 1 and keeps only the inverse bit. A bit
    // outside the groups, such as 0x40, stays.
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
        const qvSoundParams params(c.flags);
        EXPECT_EQ(params.mode3D, c.mode3D) << std::hex << c.flags;
        EXPECT_EQ(params.rollOffMode, c.rollOff) << std::hex << c.flags;
        EXPECT_EQ(params.loopOffMode, c.loopOff) << std::hex << c.flags;
        EXPECT_EQ(params.modeFlags, c.kept) << std::hex << c.flags;
    }
}

TEST_F(SoundParamsTest, ReadersTakeTheirKeyInAnyCaseAndNothingElse) {
    for (const char* key : {"ASSET", "Asset", "asset"}) {
        qvSoundBufferParams params(0);
        Walk(std::string("{") + key + " = 'engine.wav'}", params);
        EXPECT_EQ(params.asset.has, 1) << key;
        EXPECT_STREQ(params.asset.text, "engine.wav") << key;
    }
    qvSoundBufferParams params(0);
    Walk("{assets = 'x.wav', [1] = 'asset', Cutoff3D_Min = 12.5, REPLAY = true}", params);
    // Neither a key that merely begins with "asset" nor a numeric key whose value is "asset"
    // counts as the asset key.
    EXPECT_EQ(params.asset.has, 0);
    EXPECT_EQ(params.cutoff3dMin.has, 1);
    EXPECT_EQ(params.cutoff3dMin.value, 12.5f);
    EXPECT_EQ(params.replay.has, 1);
    EXPECT_TRUE(params.replay.value);

    // "group" and "bus" fill one field: the later read stays.
    Walk("{group = 'music'}", params);
    // Separate walks fix the order of the two reads; within one table Lua does not promise an
    // iteration order.
    Walk("{bus = 'effects'}", params);
    EXPECT_STREQ(params.group.text, "effects");
    Walk("{group = 'music'}", params);
    EXPECT_STREQ(params.group.text, "music");

    // Texts keep what fits their field.
    Walk("{asset = string.rep('a', 300), bus = string.rep('b', 64)}", params);
    // One place of each field is kept for the terminator, so 300 characters become 255 and 64
    // become 63.
    EXPECT_EQ(std::string(params.asset.text), std::string(255, 'a'));
    EXPECT_EQ(std::string(params.group.text), std::string(63, 'b'));
}

}  // namespace
