// The session advertised through lobby data and read back from it, against an in-memory lobby that logs
// every write; the filter conversion of the network game's search filters.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/network/qv_NetworkSession.h"
#include "engine/services/qv_GogLobby.h"
#include "engine/services/qv_GogLobbyData.h"
#include "engine/ui/properties/qv_PropertyChangeListener.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "memory_lobby.h"

namespace gog_lobby_data_test {

using namespace QV::PlatformDependentServices;
using QV::NetworkSession;
using gog_test::MemoryLobby;

// Told values are paired with what the session holds during the call, which is how a test can see
// whether the listener is called before or after the store. The session pointer must be set before
// the first notification, since it is used without a check.
struct ListenerLog final : IPropertyChangeListener {
    std::vector<std::string> heard;  // the value told, and what the session held at that moment
    NetworkSession* session = nullptr;
    std::string name;
    void OnPropertyChanged(CZorvProperty* property) override {
        // Looks up the one configured name whichever property changed, so entries for other
        // properties show the held value of that name too.
        const CZorvProperty* held = session->FindProperty(name);
        heard.push_back(std::string(property->getString()) + "|" + (held ? held->getString() : "<none>"));
    }
};

class LobbyDataTest : public ::testing::Test {
protected:
    MemoryLobby lobby;
    // Keeps the address of lobby, so lobby has to be declared above it: members are built in order
    // and destroyed in reverse.
    GogLobbyData data{&lobby};
    NetworkSession session;

    void SetUp() override {
        // A nonzero id means there is a current lobby to write to. Setting it to 0 later stands
        // for being in none.
        lobby.current = 0x0200000100000007ull;
        data.SetBuildNumber("v1.0.0.9902");
    }
    // The log keeps repeated writes of a key, so the scan runs to the end and returns the last
    // one. The marker text tells a key that was not written from one written as an empty string.
    std::string Written(const std::string& key) const {
        std::string last = "<unwritten>";
        for (const auto& [k, v] : lobby.writes)
            if (k == key) last = v;
        return last;
    }
};

TEST_F(LobbyDataTest, PublishingWritesTheDescriptionKeysInOrderThenPropertiesThenBuild) {
    // A null session gives the code 123 and leaves the lobby untouched.
    EXPECT_EQ(data.PublishSessionDescription(nullptr), 123);
    EXPECT_TRUE(lobby.writes.empty());

    // Public slots are the player limit less the reserved ones: 8 - 3 = 5. After a join one more
    // is taken off, which gives the 4 below.
    session.maxPlayers = 8;
    session.privateSlots = 3;
    session.maxMembers = 9;
    session.gameType = u"DEATHMATCH";
    session.gameVariant = u"V\u20ACx";  // a unit above 255 becomes the byte 0xA4
    CZorvProperty level;
    level.setString("docks");
    session.SetProperty("level", level, false);
    ASSERT_EQ(data.PublishSessionDescription(&session), 0);

    std::vector<std::string> keys;
    for (const auto& [k, v] : lobby.writes) keys.push_back(k);
    // The fixed keys come first, then the session's own property under its own name, and the build
    // number last. The comparison covers the whole list, so an added or moved key fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"PUBLIC_SLOTS", "MATCH_TYPE", "MAX_PLAYER", "MAX_MEMBER", "CURRENT_AIPLAYERS",
                                              "GAME_TYPE", "GAME_VARIANT", "level", "BUILD_NUMBER"}));
    EXPECT_EQ(Written("PUBLIC_SLOTS"), "5");
    EXPECT_EQ(Written("MATCH_TYPE"), "MATCH_TYPE_PLAYER");
    EXPECT_EQ(Written("CURRENT_AIPLAYERS"), "0");
    EXPECT_EQ(Written("GAME_VARIANT"), std::string("V\xA4x"));
    EXPECT_EQ(Written("BUILD_NUMBER"), "v1.0.0.9902");

    data.PublishPublicSlotsAfterJoin(session);
    EXPECT_EQ(Written("PUBLIC_SLOTS"), "4");

    // Ranked, and a limit below the reserved slots.
    session.ranked = true;
    // 2 - 3 would be -1, and the slots are published as 0, also after a join takes one more off.
    // The log is cleared first so that the values read below can come only from the second
    // publishing.
    session.maxPlayers = 2;
    lobby.writes.clear();
    data.PublishSessionDescription(&session);
    EXPECT_EQ(Written("MATCH_TYPE"), "MATCH_TYPE_RANKED");
    EXPECT_EQ(Written("PUBLIC_SLOTS"), "0");
    data.PublishPublicSlotsAfterJoin(session);
    EXPECT_EQ(Written("PUBLIC_SLOTS"), "0");
}

// Unsigned 32-bit values are written as signed, so 0xFFFFFFFF reads "-1". Floats lose their
// fraction toward zero (-7.9 gives "-7") and stop at the largest 32-bit integer, as 1e20 does not
// fit. UTF-8 text becomes one byte per character, and U+0101 becomes 0xA4, the same byte that
// U+20AC gets above. A 64-bit value is left out.
TEST_F(LobbyDataTest, PropertiesAreWrittenByTypeAndOthersSkipped) {
    struct Case {
        const char* name;
        void (*set)(CZorvProperty&);
        const char* text;  // null: not written
    } cases[] = {
        {"a_wide", [](CZorvProperty& p) { p.setWideString(u"W\u0101"); }, "W\xA4"},
        {"b_utf8", [](CZorvProperty& p) { p.setString("\xC3\xA9t\xC3\xA9"); }, "\xE9t\xE9"},
        {"c_s32", [](CZorvProperty& p) { p.setS32(-12); }, "-12"},
        {"d_u32", [](CZorvProperty& p) { p.setU32(0xFFFFFFFFu); }, "-1"},
        {"e_float", [](CZorvProperty& p) { p.setFloat(-7.9f); }, "-7"},
        {"f_hugefloat", [](CZorvProperty& p) { p.setFloat(1e20f); }, "2147483647"},
        {"g_bool", [](CZorvProperty& p) { p.setBool(true); }, "true"},
        {"h_bool", [](CZorvProperty& p) { p.setBool(false); }, "false"},
        {"i_u64", [](CZorvProperty& p) { p.setU64(5); }, nullptr},
    };
    // All the properties go into one session and are published together, so the skipped type is
    // also shown not to stop the ones around it.
    for (const Case& c : cases) {
        CZorvProperty p;
        c.set(p);
        session.SetProperty(c.name, p, false);
    }
    data.PublishSessionProperties(&session);
    for (const Case& c : cases) EXPECT_EQ(Written(c.name), c.text ? c.text : "<unwritten>") << c.name;
    lobby.writes.clear();
    data.PublishSessionProperties(nullptr);
    EXPECT_TRUE(lobby.writes.empty());
}

TEST_F(LobbyDataTest, RecordKeepsTheLastValueAndReassertionIgnoresCase) {
    // Failing writes show that the record holds what was asked for, not what reached the lobby.
    // Reassertion depends on this, since it repairs the lobby from the record.
    lobby.failWrites = true;
    data.SetLobbyDataText("MODE", "ABC");  // failed, recorded all the same
    data.SetLobbyDataInt("LAPS", 3);
    data.SetLobbyDataInt("LAPS", 4);
    EXPECT_TRUE(data.IsRecordedValue("MODE", "ABC"));
    EXPECT_TRUE(data.IsRecordedValue("LAPS", "4"));
    EXPECT_FALSE(data.IsRecordedValue("LAPS", "3"));
    // The key has to match in full: "LAP" is not found through "LAPS". Setting LAPS twice replaces
    // its value, so the record has two keys.
    EXPECT_FALSE(data.IsRecordedValue("LAP", "4"));
    EXPECT_EQ(data.RecordedValues().size(), 2u);

    lobby.failWrites = false;
    // Values put under id 0 are the ones that the reassertion compares the record with.
    lobby.Put(0, "MODE", "abc");
    lobby.Put(0, "LAPS", "4");
    lobby.writes.clear();
    data.ReassertRecordedValues();
    EXPECT_TRUE(lobby.writes.empty()) << "\"abc\" against \"ABC\" and an equal value are left alone";

    // One differing letter is enough for a write, and the recorded spelling "ABC" is what goes
    // out. LAPS still agrees and is not written again.
    lobby.Put(0, "MODE", "abd");
    data.ReassertRecordedValues();
    ASSERT_EQ(lobby.writes.size(), 1u);
    EXPECT_EQ(lobby.writes[0], (std::pair<std::string, std::string>{"MODE", "ABC"}));

    // The build number is written only when the record differs, and only with a lobby.
    lobby.writes.clear();
    // The first call finds no build number in the record and writes it; the second finds the same
    // value there and writes nothing.
    data.PublishBuildNumber();
    data.PublishBuildNumber();
    EXPECT_EQ(lobby.writes.size(), 1u);
    // Without clearing the record the next call would write nothing merely because the value is
    // already known, and the case without a lobby would not be tested. The value is recorded even
    // though no write goes out.
    data.ClearRecordedValues();
    lobby.current = 0;
    lobby.writes.clear();
    data.PublishBuildNumber();
    EXPECT_TRUE(lobby.writes.empty());
    EXPECT_TRUE(data.IsRecordedValue("BUILD_NUMBER", "v1.0.0.9902"));
}

// The join flag is what lets the member count and the host name be taken from the lobby. The other
// fields are filled from its keys either way.
TEST_F(LobbyDataTest, ReadingALobbyFillsTheSession) {
    const std::uint64_t id = 0x0200000100000009ull;
    auto& l = lobby.lobbies[id];
    l.owner = 0x0100000012345678ull;
    l.members = 3;
    lobby.Put(id, "__LOBBY_KEY", "1215134530007AGQBHJG");
    // Longer than the session's fixed name field, which keeps 127 characters, while hostName keeps
    // all 200.
    lobby.Put(id, "name", std::string(200, 'n'));
    lobby.Put(id, "GAME_TYPE", "RACE");
    lobby.Put(id, "GAME_VARIANT", "\xC3\xA9");
    lobby.Put(id, "MAX_MEMBER", "12");
    lobby.Put(id, "MAX_PLAYER", "8");
    lobby.Put(id, "AI_TAKEOVER", "YES");
    lobby.Put(id, "_x", "kept");

    // The inviter is set to the lobby's owner before the read, and the read then leaves this lobby
    // as the invite lobby.
    data.SetInviter(l.owner);
    ASSERT_TRUE(data.ReadSessionFromLobby(id, session, true));
    EXPECT_EQ(data.GetInviteLobby(), id);
    EXPECT_EQ(session.members, 3);
    EXPECT_EQ(session.hostName, std::u16string(200, u'n'));
    EXPECT_EQ(session.gameType, u"RACE");
    EXPECT_EQ(session.gameVariant, u"\u00E9");
    EXPECT_EQ(session.mapType, u"");
    EXPECT_EQ(session.lobbyId, id);
    EXPECT_EQ(session.maxMembers, 12);
    EXPECT_EQ(session.maxPlayers, 8);
    EXPECT_EQ(session.currentMaxPlayers, 8);
    // Reserved slots are the members beyond the players, less one: 12 - 8 - 1 = 3.
    EXPECT_EQ(session.privateSlots, 3);
    EXPECT_TRUE(session.aiTakeover);
    EXPECT_EQ(session.sessionFlags, 2051u);
    EXPECT_EQ(session.address.kind, 3);
    EXPECT_EQ(session.address.length, 8);
    // The address is the lobby id with its lowest byte first: data[0] is 0x09, data[4] is 0x01 and
    // data[7] is 0x02.
    for (int b = 0; b < 8; ++b) EXPECT_EQ(session.address.data[b], static_cast<std::uint8_t>(id >> (8 * b)));
    EXPECT_EQ(std::string(session.name), std::string(127, 'n'));
    // Keys that start with two underscores are not turned into session properties. One underscore
    // is not enough to be left out, so "_x" stays.
    EXPECT_EQ(session.FindProperty("__LOBBY_KEY"), nullptr);
    ASSERT_NE(session.FindProperty("_x"), nullptr);
    EXPECT_STREQ(session.FindProperty("_x")->getString(), "kept");
    ASSERT_NE(session.FindProperty("MAX_PLAYER"), nullptr);

    // Without the join flag the member count and host name stay.
    NetworkSession listed;
    lobby.Put(id, "name", "other");
    data.ReadSessionFromLobby(id, listed, false);
    EXPECT_EQ(listed.members, 0);
    EXPECT_FALSE(listed.hostName.has_value());
}

// Leading digits count ("12x" is 12), text without digits is 0, and results are held between 0 and
// 32, even for a number too long for 64 bits. Reserved slots are members - players - 1 and at
// least 0: 8 and 0 give 7, 7 and 5 give 1, 0 and 4 give 0. The takeover needs exactly "YES", so
// lower case or a trailing space leaves it off.
TEST_F(LobbyDataTest, LobbyIntegersAreParsedWithBoundsAndClamped) {
    struct Case {
        const char* maxMember;
        const char* maxPlayer;
        const char* ai;
        int members, players, reserved;
        bool takeover;
    } cases[] = {
        {"8", "abc", "yes", 8, 0, 7, false},
        {"-5", "4", "YES", 0, 4, 0, true},
        {"99999999999999999999", "40", "", 32, 32, 0, false},
        {"6", "5", "Y", 6, 5, 0, false},  // a difference of 1 reserves nothing
        {"7", "5", "", 7, 5, 1, false},
        {"12x", "", "YES ", 12, 0, 11, false},
    };
    const std::uint64_t id = 42;
    for (const Case& c : cases) {
        lobby.Put(id, "MAX_MEMBER", c.maxMember);
        lobby.Put(id, "MAX_PLAYER", c.maxPlayer);
        lobby.Put(id, "AI_TAKEOVER", c.ai);
        NetworkSession s;
        data.ReadSessionFromLobby(id, s, false);
        EXPECT_EQ(s.maxMembers, c.members) << c.maxMember;
        EXPECT_EQ(s.maxPlayers, c.players) << c.maxPlayer;
        EXPECT_EQ(s.privateSlots, c.reserved) << c.maxMember << "/" << c.maxPlayer;
        EXPECT_EQ(s.aiTakeover, c.takeover) << c.ai;
    }
}

// "second|first" means that the listener heard the new value while the session still held the old
// one. A listener may rely on this order to compare the two.
TEST_F(LobbyDataTest, ChangedPropertiesAreToldBeforeTheyAreStored) {
    ListenerLog log;
    log.session = &session;
    log.name = "mode";
    session.SetPropertyListener(&log);
    const std::uint64_t id = 43;
    lobby.Put(id, "mode", "first");
    lobby.Put(id, "__GAME", "FALSE");
    lobby.Put(id, "long", std::string(600, 'z'));
    data.ReadSessionPropertiesFromLobby(id, session);
    data.ReadSessionPropertiesFromLobby(id, session);  // unchanged: nobody told again
    lobby.Put(id, "mode", "second");
    data.ReadSessionPropertiesFromLobby(id, session);
    std::vector<std::string> modeHeard;
    // The listener also hears of the key "long", so the entries for "mode" are picked out by their
    // value.
    for (const auto& h : log.heard)
        if (h.rfind("first", 0) == 0 || h.rfind("second", 0) == 0) modeHeard.push_back(h);
    EXPECT_EQ(modeHeard, (std::vector<std::string>{"first|<none>", "second|first"}));
    EXPECT_EQ(session.FindProperty("__GAME"), nullptr);
    // 600 characters are cut to 255 when they are stored as a property.
    EXPECT_EQ(std::string(session.FindProperty("long")->getString()).size(), 255u);
    // The log is a local and goes away before the fixture's session does, so the session must let
    // go of it first.
    session.SetPropertyListener(nullptr);
}

TEST_F(LobbyDataTest, HostIdentityAndNamedProperties) {
    PublishHostIdentity(session, "J\xC3\xBCrgen", 0x01000000DEADBEEFull);
    ASSERT_NE(session.FindProperty("name"), nullptr);
    EXPECT_EQ(std::u16string(session.FindProperty("name")->getWideString()), u"J\u00FCrgen");
    // Just the low 32 bits of the id are kept, as a signed number: 0xDEADBEEF becomes -559038737.
    // An id of 0 adds no host_id at all.
    EXPECT_EQ(session.FindProperty("host_id")->getS32(), static_cast<std::int32_t>(0xDEADBEEFu));

    NetworkSession anonymous;
    PublishHostIdentity(anonymous, "x", 0);
    EXPECT_EQ(anonymous.FindProperty("host_id"), nullptr);

    SetSessionIntProperty(session, "laps", 5);
    // A null text still creates the property, with the wide text type.
    SetSessionStringProperty(session, "track", nullptr);
    EXPECT_EQ(session.FindProperty("laps")->getS32(), 5);
    EXPECT_EQ(session.FindProperty("track")->getType(), kQvPropertyType_WideText);
}

TEST(GogLobbyFilters, BuildFilterAndConversion) {
    GogLobbyFilterSet set;
    ASSERT_TRUE(SetBuildFilter("v1.0.0.9902", set));
    ASSERT_EQ(set.count, 1);
    EXPECT_EQ(set.entries[0].kind, kGogFilterString);
    EXPECT_EQ(set.entries[0].comparison, 0);
    EXPECT_EQ(std::u16string(set.entries[0].key), u"BUILD_NUMBER");
    GogLobbyFilterSet again;
    // The second call returns the same entries pointer, so a set has to be used before the next
    // one is built.
    SetBuildFilter("v2", again);
    EXPECT_EQ(again.entries, set.entries) << "one static array";

    // A numeric filter whose key starts with "ELO_STAT" becomes a near-value filter. "ELO_STA" is
    // one letter short and stays numerical with its comparison 3. The unknown kind 9 is dropped,
    // so six entries give five, and out[4] comes from the last entry.
    GogLobbyFilter entries[] = {
        {kGogFilterNumeric, 1500, "", u"ELO_STAT", 0},
        {kGogFilterNumeric, 1500, "", u"ELO_STATS_RACE", 0},
        {kGogFilterNumeric, 7, "", u"ELO_STA", 3},
        {kGogFilterString, 0, "RACE", u"GAME_TYPE", 1},
        {9, 0, "", u"IGNORED", 0},
        {kGogFilterString, 0, "x", u"K\u0100", 0},
    };
    const GogLobbyFilterSet mixed{6, entries};
    const auto out = qv_Gog_ConvertLobbyFilters(mixed);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].kind, GogListFilter::kNearValue);
    EXPECT_EQ(out[1].kind, GogListFilter::kNearValue);
    EXPECT_EQ(out[2].kind, GogListFilter::kNumerical);
    EXPECT_EQ(out[2].comparison, 3);
    EXPECT_EQ(out[3].kind, GogListFilter::kString);
    EXPECT_EQ(out[3].text, "RACE");
    EXPECT_EQ(out[4].key, std::string("K\xA4"));
    EXPECT_TRUE(qv_Gog_ConvertLobbyFilters(GogLobbyFilterSet{}).empty());
}

}  // namespace gog_lobby_data_test
