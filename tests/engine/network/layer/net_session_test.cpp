// Session descriptions: the session-info text written by a host and read by a joiner, and the free
// slots the join tests use.
#include <gtest/gtest.h>

#include <string>

#include "engine/network/qv_NetworkSession.h"

namespace {

QV::NetworkSessionDesc Abc() {
    QV::NetworkSessionDesc s;
    s.SetName("abc");
    s.players = 2;
    s.maxPlayers = 6;
    s.currentMaxPlayers = 6;
    s.members = 1;
    s.maxMembers = 6;
    return s;
}

TEST(NetSessionInfo, TextOfAPlainSessionIsExact) {
    EXPECT_EQ(qv_SessionInfo_Build(Abc(), 0),
              "\\name\\abc\\players\\2\\max_players\\6\\current_max_players\\6\\members\\1\\max_members\\6");
}

TEST(NetSessionInfo, OptionalStringsAndNextIdFollowInOrder) {
    QV::NetworkSessionDesc s = Abc();
    s.gameState = u"lobby";
    s.gameType = u"race";
    const std::string text = qv_SessionInfo_Build(s, 667);
    EXPECT_NE(text.find("\\max_members\\6\\game_type\\race\\game_state\\lobby\\gcnt\\667"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("game_variant"), std::string::npos);
}

TEST(NetSessionInfo, PairsStopGrowingAtTheLimit) {
    std::string text;
    ASSERT_TRUE(qv_SessionInfo_AddPair(text, "a", std::string(1000, 'x')));
    const std::string before = text;
    // 1003 + 3 + 294 = 1300 bytes: with the zero one too many.
    EXPECT_FALSE(qv_SessionInfo_AddPair(text, "b", std::string(294, 'y')));
    EXPECT_EQ(text, before);
    // 1003 + 3 + 293 = 1299 bytes and the zero: exactly the limit.
    EXPECT_TRUE(qv_SessionInfo_AddPair(text, "b", std::string(293, 'y')));
    EXPECT_EQ(text.size() + 1, kQvSessionInfoMaxBytes);
    EXPECT_FALSE(qv_SessionInfo_AddPair(text, "c", ""));
    EXPECT_EQ(qv_SessionInfo_Find(text, "a"), std::string(255, 'x'));
}

TEST(NetSessionInfo, KeysMatchWhole) {
    // Names that contain other keys do not shadow them.
    struct Case {
        const char* text;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"\\name\\max_players\\players\\3\\max_players\\8", "players", "3"},
        {"\\name\\max_players\\players\\3\\max_players\\8", "max_players", "8"},
        {"\\name\\gcnt7\\gcnt\\12", "gcnt", "12"},
        {"\\name\\x\\players\\3", "play", std::nullopt},
        {"\\name\\x\\players", "players", std::nullopt},  // a key without a value
        {"\\name\\x\\empty\\", "empty", ""},
        {"name\\x", "name", std::nullopt},                // not a row of pairs
        {"", "name", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_SessionInfo_Find(c.text, c.key), c.value) << c.text << " " << c.key;
}

TEST(NetSessionInfo, ReadingStopsAtTheTerminator) {
    const std::string text("\\name\\a\0\\players\\4", 17);
    EXPECT_EQ(qv_SessionInfo_Find(text, "name"), "a");
    EXPECT_EQ(qv_SessionInfo_Find(text, "players"), std::nullopt);
}

TEST(NetSessionInfo, LongValuesReadBackCut) {
    std::string text;
    ASSERT_TRUE(qv_SessionInfo_AddPair(text, "name", std::string(300, 'n')));
    EXPECT_EQ(qv_SessionInfo_Find(text, "name"), std::string(255, 'n'));
    QV::NetworkSessionDesc s;
    ASSERT_TRUE(qv_SessionInfo_Read(text, s));
    EXPECT_EQ(std::string(s.name), std::string(127, 'n'));
}

TEST(NetSessionInfo, ReadBackFillsTheDescription) {
    QV::NetworkSessionDesc s = Abc();
    s.SetName("max_players");
    s.gameVariant = u"v\u00e9";
    QV::NetworkSessionDesc r;
    ASSERT_TRUE(qv_SessionInfo_Read(qv_SessionInfo_Build(s, 5), r));
    EXPECT_STREQ(r.name, "max_players");
    EXPECT_EQ(r.players, 2);
    EXPECT_EQ(r.maxPlayers, 6);
    EXPECT_EQ(r.currentMaxPlayers, 6);
    EXPECT_EQ(r.members, 1);
    EXPECT_EQ(r.maxMembers, 6);
    EXPECT_EQ(r.gameVariant, std::u16string(u"v\u00e9"));
    EXPECT_FALSE(r.gameType.has_value());

    QV::NetworkSessionDesc missing;
    ASSERT_TRUE(qv_SessionInfo_Read("\\name\\n\\players\\junk\\members\\-3", missing));
    EXPECT_EQ(missing.players, 0);
    EXPECT_EQ(missing.members, -3);
    EXPECT_EQ(missing.maxMembers, 0);
}

TEST(NetSessionInfo, TextWithoutNameIsNoSession) {
    QV::NetworkSessionDesc s = Abc();
    EXPECT_FALSE(qv_SessionInfo_Read("\\players\\3\\members\\1", s));
    EXPECT_STREQ(s.name, "abc");
    EXPECT_EQ(s.players, 2);
}

TEST(NetSessionSlots, MachinesAndPlayersFitByTheirRules) {
    QV::NetworkSessionDesc s = Abc();
    s.privateSlots = 2;
    EXPECT_TRUE(s.HasMachineSlot());
    EXPECT_TRUE(s.HasPrivatePlayerSlot());
    EXPECT_TRUE(s.HasPublicPlayerSlot(3));
    EXPECT_FALSE(s.HasPublicPlayerSlot(4));  // 6 - 2 private slots
    s.members = 6;
    EXPECT_FALSE(s.HasMachineSlot());
    s.members = 1;
    s.players = 6;
    EXPECT_FALSE(s.HasMachineSlot());
    EXPECT_FALSE(s.HasPrivatePlayerSlot());
}

// A game's own session class, made by the manager through the class factory.
class GameSession : public QV::NetworkSession {};
class NotASession : public qvIClassFactoryBase {
public:
    int Initialise(void*) override { return 0; }
};

TEST(NetSessionManager, MakesTheRegisteredClassOrAPlainSession) {
    QV::NetworkSessionManager* manager = QV::CreateSessionManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(QV::CreateSessionManager(), manager);

    QV::NetworkSession* plain = manager->CreateSession();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(dynamic_cast<GameSession*>(plain), nullptr);
    plain->Release();

    QV::ClassFactory::Register<GameSession>("NetworkSession");
    QV::NetworkSession* game = manager->CreateSessionFrom(Abc());
    EXPECT_NE(dynamic_cast<GameSession*>(game), nullptr);
    EXPECT_STREQ(game->name, "abc");
    game->Release();

    QV::ClassFactory::Register<NotASession>("NetworkSession");
    QV::NetworkSession* fallback = manager->CreateSession();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(dynamic_cast<GameSession*>(fallback), nullptr);
    fallback->Release();
    QV::ClassFactory::Unregister("NetworkSession");
}

TEST(NetSessionManager, CopiesAreDeepAndKeepTheirOwnLink) {
    QV::NetworkSession source;
    source.CopyFrom(Abc());
    source.gameType = u"race";
    source.sessionInfo = "\\name\\abc";
    source.opaque[2] = 0xCAFE;
    source.address = qv_NetAddress_MakeIPv4(127, 0, 0, 2, 5000);
    QV::NetworkSession other;
    source.next = &other;

    QV::NetworkSession copy;
    copy.CopyFrom(source);
    source.gameType = u"changed";
    source.sessionInfo->assign("x");
    EXPECT_EQ(copy.gameType, std::u16string(u"race"));
    EXPECT_EQ(copy.sessionInfo, std::string("\\name\\abc"));
    EXPECT_EQ(copy.opaque[2], 0xCAFEu);
    EXPECT_TRUE(qv_NetAddress_Equal(copy.address, source.address));
    EXPECT_EQ(copy.players, 2);
    EXPECT_EQ(copy.next, nullptr);
}

TEST(NetSessionManager, EnumerationEntryFromAnAnswer) {
    QV::CreateSessionManager();
    const qvNetAddress host = qv_NetAddress_MakeIPv4(127, 0, 0, 3, 5000);
    const std::string answer = qv_SessionInfo_Build(Abc(), 0) + std::string("\0\x01\x02", 3);
    QV::NetworkSession* entry = qv_SessionInfo_MakeEntry(host, answer, 4242);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "abc");
    EXPECT_EQ(entry->maxMembers, 6);
    EXPECT_EQ(entry->lastSeenMs, 4242);
    EXPECT_TRUE(qv_NetAddress_Equal(entry->address, host));
    EXPECT_EQ(entry->sessionInfo, qv_SessionInfo_Build(Abc(), 0));
    entry->Release();

    EXPECT_EQ(qv_SessionInfo_MakeEntry(host, "\\players\\2", 1), nullptr);
}

}  // namespace

#include "engine/network/qv_Guarantee.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "net_layer_fixture.h"

namespace qv_net_test {
namespace {

TEST_F(NetLayerTest, TheLayerKeepsItsOwnCopyOfTheCurrentSession) {
    Attach();
    QV::NetworkSessionDesc description = Abc();
    ASSERT_EQ(qv_DataDist_Host(&description), 0);
    QV::NetworkSession* current = qv_DataDist_GetSession();
    ASSERT_NE(current, nullptr);
    EXPECT_NE(static_cast<QV::NetworkSessionDesc*>(current), &description);
    EXPECT_STREQ(current->name, "abc");
    QV::NetworkPlayer* p = nullptr;
    ASSERT_EQ(qv_DataDist_CreatePlayer(-1, "p", 0, nullptr, &p), 0);
    EXPECT_EQ(current->players, 3);
    EXPECT_EQ(description.players, 2);
    ASSERT_EQ(qv_DataDist_Leave(), 0);
    EXPECT_EQ(qv_DataDist_GetSession(), nullptr);
    ASSERT_EQ(qv_DataDist_Host(nullptr), 0);
    EXPECT_EQ(qv_DataDist_GetSession(), nullptr);
}

TEST_F(NetLayerTest, JoiningContinuesTheHostsGuaranteeCount) {
    Attach();
    qv_Guarantee_Reset();
    QV::NetworkSessionDesc description = Abc();
    description.sessionInfo = qv_SessionInfo_Build(description, 5000);
    ASSERT_EQ(qv_DataDist_Join(&description), 0);
    EXPECT_EQ(qv_Guarantee_TakeId(), 5000);
    EXPECT_STREQ(qv_DataDist_GetSession()->name, "abc");
}

}  // namespace
}  // namespace qv_net_test
