// Session descriptions: the session-info text written by a host and read by a joiner, and the free
// slots the join tests use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/qv_NetworkSession.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/hash/qv_CrcKey.h"

namespace {

// Baseline that many tests here start from: one machine with two players, and room for six
// machines and six players. Later expectations rest on these numbers, such as the exact text below
// or the player count going from 2 to 3, so a change here has to be followed through them.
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
    // A second argument of 0 leaves the gcnt pair out, and the unset optional strings leave no
    // pair either. Comparing the whole text pins the order of the pairs as well as their values.
    EXPECT_EQ(qv_SessionInfo_Build(Abc(), 0),
              "\\name\\abc\\players\\2\\max_players\\6\\current_max_players\\6\\members\\1\\max_members\\6");
}

TEST(NetSessionInfo, OptionalStringsAndNextIdFollowInOrder) {
    QV::NetworkSessionDesc s = Abc();
    // The state is set before the type, yet the type comes first in the text: the writer's order
    // counts, not the order of assignment. The unset variant must leave out its key too, not write
    // an empty value.
    s.gameState = u"lobby";
    s.gameType = u"race";
    const std::string text = qv_SessionInfo_Build(s, 667);
    EXPECT_NE(text.find("\\max_members\\6\\game_type\\race\\game_state\\lobby\\gcnt\\667"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("game_variant"), std::string::npos);
}

TEST(NetSessionInfo, PairsStopGrowingAtTheLimit) {
    std::string text;
    // A pair costs a backslash, the key, another backslash and the value, so this one takes 1 + 1
    // + 1 + 1000 = 1003 bytes.
    ASSERT_TRUE(qv_SessionInfo_AddPair(text, "a", std::string(1000, 'x')));
    const std::string before = text;
    // 1003 + 3 + 294 = 1300 bytes: with the zero one too many.
    EXPECT_FALSE(qv_SessionInfo_AddPair(text, "b", std::string(294, 'y')));
    // A refused pair must leave no trace. Half a pair would shift the alternation of keys and
    // values for whatever is appended later.
    EXPECT_EQ(text, before);
    // 1003 + 3 + 293 = 1299 bytes and the zero: exactly the limit.
    EXPECT_TRUE(qv_SessionInfo_AddPair(text, "b", std::string(293, 'y')));
    EXPECT_EQ(text.size() + 1, kQvSessionInfoMaxBytes);
    // Even an empty value needs three bytes for its key and backslashes, and 1299 + 3 + 1 is over
    // 1300.
    EXPECT_FALSE(qv_SessionInfo_AddPair(text, "c", ""));
    // Writing accepts longer values than reading returns: 1000 characters went in, and the lookup
    // hands back the first 255.
    EXPECT_EQ(qv_SessionInfo_Find(text, "a"), std::string(255, 'x'));
}

TEST(NetSessionInfo, KeysMatchWhole) {
    // Names that contain other keys do not shadow them.
    struct Case {
        const char* text;
        const char* key;
        std::optional<std::string> value;
    };
    // Text is read as alternating keys and values, so a session named max_players is skipped as a
    // value and the real key further on is found. A key must match in full, which is why play does
    // not find players. A key at the very end without a backslash has no value, while a trailing
    // backslash gives an empty one.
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
    // The explicit length keeps the zero and what follows it in the string; built from the literal
    // alone, the string would end at the zero and the test would prove nothing.
    const std::string text("\\name\\a\0\\players\\4", 17);
    EXPECT_EQ(qv_SessionInfo_Find(text, "name"), "a");
    EXPECT_EQ(qv_SessionInfo_Find(text, "players"), std::nullopt);
}

TEST(NetSessionInfo, LongValuesReadBackCut) {
    std::string text;
    // Two cuts apply in turn: the lookup returns at most 255 characters, and the description's
    // name field then keeps 127 of them.
    ASSERT_TRUE(qv_SessionInfo_AddPair(text, "name", std::string(300, 'n')));
    EXPECT_EQ(qv_SessionInfo_Find(text, "name"), std::string(255, 'n'));
    QV::NetworkSessionDesc s;
    ASSERT_TRUE(qv_SessionInfo_Read(text, s));
    EXPECT_EQ(std::string(s.name), std::string(127, 'n'));
}

TEST(NetSessionInfo, ReadBackFillsTheDescription) {
    QV::NetworkSessionDesc s = Abc();
    // The name equals one of the keys. If the reader took it for a key, the limits checked below
    // would come out wrong.
    s.SetName("max_players");
    // A character outside ASCII shows that the 16-bit string survives its way through the byte
    // text and back.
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
    // A string that was not set comes back unset, which differs from being set to an empty text.
    EXPECT_FALSE(r.gameType.has_value());

    QV::NetworkSessionDesc missing;
    // Only the name is required. A value that is no number reads as 0, a missing key leaves 0, and
    // a negative number is taken as it stands, without a range check.
    ASSERT_TRUE(qv_SessionInfo_Read("\\name\\n\\players\\junk\\members\\-3", missing));
    EXPECT_EQ(missing.players, 0);
    EXPECT_EQ(missing.members, -3);
    EXPECT_EQ(missing.maxMembers, 0);
}

TEST(NetSessionInfo, TextWithoutNameIsNoSession) {
    QV::NetworkSessionDesc s = Abc();
    // The text does hold players 3, yet the description keeps its 2: a failed read must not leave
    // the target half filled.
    EXPECT_FALSE(qv_SessionInfo_Read("\\players\\3\\members\\1", s));
    EXPECT_STREQ(s.name, "abc");
    EXPECT_EQ(s.players, 2);
}

TEST(NetSessionSlots, MachinesAndPlayersFitByTheirRules) {
    QV::NetworkSessionDesc s = Abc();
    // Of the six player slots two are private, which leaves four public ones: the argument 3 is
    // below that and 4 is not.
    s.privateSlots = 2;
    EXPECT_TRUE(s.HasMachineSlot());
    EXPECT_TRUE(s.HasPrivatePlayerSlot());
    EXPECT_TRUE(s.HasPublicPlayerSlot(3));
    EXPECT_FALSE(s.HasPublicPlayerSlot(4));  // 6 - 2 private slots
    s.members = 6;
    EXPECT_FALSE(s.HasMachineSlot());
    // Only one of six machines is present now, but all six player slots are taken, and that alone
    // is enough to turn a machine away.
    s.members = 1;
    s.players = 6;
    EXPECT_FALSE(s.HasMachineSlot());
    EXPECT_FALSE(s.HasPrivatePlayerSlot());
}

// A game's own session class, made by the manager through the class factory.
class GameSession : public QV::NetworkSession {};
// Registered under the session's class name further down although it is no session, so that the
// manager has to check the type of what the factory makes.
class NotASession : public qvIClassFactoryBase {
public:
    int Initialise(void*) override { return 0; }
};

TEST(NetSessionManager, MakesTheRegisteredClassOrAPlainSession) {
    QV::NetworkSessionManager* manager = QV::CreateSessionManager();
    ASSERT_NE(manager, nullptr);
    // Asking again returns the existing manager instead of making a second one.
    EXPECT_EQ(QV::CreateSessionManager(), manager);

    QV::NetworkSession* plain = manager->CreateSession();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(dynamic_cast<GameSession*>(plain), nullptr);
    plain->Release();

    // The manager finds the class by this name, so the string has to match exactly. The cast is
    // what tells the classes apart, since GameSession adds nothing of its own.
    QV::ClassFactory::Register<GameSession>("NetworkSession");
    QV::NetworkSession* game = manager->CreateSessionFrom(Abc());
    EXPECT_NE(dynamic_cast<GameSession*>(game), nullptr);
    EXPECT_STREQ(game->name, "abc");
    game->Release();

    // Registering under the same name replaces GameSession. The object made is not a session, so
    // the manager falls back to the plain class rather than returning null.
    QV::ClassFactory::Register<NotASession>("NetworkSession");
    QV::NetworkSession* fallback = manager->CreateSession();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(dynamic_cast<GameSession*>(fallback), nullptr);
    fallback->Release();
    // Registrations belong to the factory, not to this test; left in place, this one would reach
    // sessions made by later tests.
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
    // The link belongs to the list an object stands in. Were it copied, the copy would point into
    // the source's list without being part of it.
    source.next = &other;

    QV::NetworkSession copy;
    copy.CopyFrom(source);
    // The source changes after the copy, once by assignment and once in place, so that storage
    // shared between the two would show.
    source.gameType = u"changed";
    source.sessionInfo->assign("x");
    EXPECT_EQ(copy.gameType, std::u16string(u"race"));
    EXPECT_EQ(copy.sessionInfo, std::string("\\name\\abc"));
    EXPECT_EQ(copy.opaque[2], 0xCAFEu);
    EXPECT_TRUE(qv_NetAddress_Equal(copy.address, source.address));
    EXPECT_EQ(copy.players, 2);
    EXPECT_EQ(copy.next, nullptr);
}

CZorvProperty Text(const char* value) {
    CZorvProperty p;
    p.setString(value);
    return p;
}

CZorvProperty Number(std::int32_t value) {
    CZorvProperty p;
    p.setS32(value);
    return p;
}

TEST(NetSessionManager, EnumerationEntryFromAnAnswer) {
    QV::CreateSessionManager();
    const qvNetAddress host = qv_NetAddress_MakeIPv4(127, 0, 0, 3, 5000);
    QV::NetworkSession published;
    published.SetProperty("track", Text("docks"), false);
    // An answer is the session-info text, one zero byte and then the property block; the zero is
    // what separates the two.
    const std::string answer = qv_SessionInfo_Build(Abc(), 0) + std::string(1, '\0') + published.BuildPropertyBlock();
    QV::NetworkSession* entry = qv_SessionInfo_MakeEntry(host, answer, 4242);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "abc");
    EXPECT_EQ(entry->maxMembers, 6);
    EXPECT_EQ(entry->lastSeenMs, 4242);
    EXPECT_TRUE(qv_NetAddress_Equal(entry->address, host));
    // The stored text ends before the zero, so the property block does not leak into it.
    EXPECT_EQ(entry->sessionInfo, qv_SessionInfo_Build(Abc(), 0));
    ASSERT_NE(entry->FindProperty("track"), nullptr);
    EXPECT_STREQ(entry->FindProperty("track")->getString(), "docks");
    entry->Release();

    // No terminator inside the message: the text runs to its end and there is no block.
    entry = qv_SessionInfo_MakeEntry(host, qv_SessionInfo_Build(Abc(), 0), 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->GetProperties().empty());
    entry->Release();

    // Without a name the text describes no session, so there is no entry to release.
    EXPECT_EQ(qv_SessionInfo_MakeEntry(host, "\\players\\2", 1), nullptr);
}

// Records what a session's listener hears, and the value the session held at that moment.
struct HeardListener : IPropertyChangeListener {
    // Must be set before the listener is attached, since the callback reads through it without a
    // check.
    QV::NetworkSession* session = nullptr;
    std::vector<std::uint32_t> keys;
    std::vector<std::string> storedBefore;
    // The argument carries the new value and, as its index, the checksum of the name; the old
    // value has to be looked up in the session.
    void OnPropertyChanged(CZorvProperty* property) override {
        keys.push_back(property->getIndex());
        const CZorvProperty* stored = session->FindProperty("mode");
        storedBefore.push_back(stored ? stored->getString() : "(none)");
    }
};

TEST(NetSessionProperties, TheListenerHearsOfRealChangesBeforeTheyAreStored) {
    QV::NetworkSession session;
    HeardListener heard;
    heard.session = &session;
    // Four writes follow and one is heard: this one has no listener, the next brings an equal
    // value, the third does not ask for notice, and the change from loud to derby is told.
    session.SetProperty("mode", Text("quiet"), true);  // no listener yet: stored silently
    session.SetPropertyListener(&heard);
    session.SetPropertyNotify("mode", Text("quiet"));  // equal: nothing to tell
    session.SetProperty("mode", Text("loud"), false);  // not asked to tell
    session.SetPropertyNotify("mode", Text("derby"));
    ASSERT_EQ(heard.keys.size(), 1u);
    EXPECT_EQ(heard.keys[0], qv_String_Crc32OrZero("mode"));
    EXPECT_EQ(heard.storedBefore[0], "loud") << "told first, stored afterwards";
    EXPECT_STREQ(session.FindProperty("mode")->getString(), "derby");
    EXPECT_EQ(session.FindProperty("laps"), nullptr);

    QV::NetworkSession copy;
    copy.CopyFrom(session);
    // The copy takes over the listener pointer, so one listener then serves both sessions and has
    // to outlive their use of it.
    EXPECT_EQ(copy.GetPropertyListener(), &heard);
    ASSERT_NE(copy.FindProperty("mode"), nullptr);
    EXPECT_NE(copy.FindProperty("mode"), session.FindProperty("mode")) << "the map is copied, not shared";
    EXPECT_STREQ(copy.FindProperty("mode")->getString(), "derby");
}

TEST(NetSessionScriptFaces, ScriptsReadPropertiesButCannotChangeThem) {
    QV::NetworkSession session;
    session.SetProperty("laps", Number(3), false);
    QV::CLuaState lua;
    lua_State* L = lua.getState();
    // Clears the Lua stack and leaves the key as the only argument. The result is the number of
    // values pushed: 1 for a known property, 0 for an unknown one.
    const auto index = [&](const char* key) {
        lua_settop(L, 0);
        lua_pushstring(L, key);
        QV::CLuaStack stack(L);
        return session.LuaIndex(stack);
    };
    ASSERT_EQ(index("laps"), 1);
    EXPECT_EQ(lua_tonumber(L, -1), 3.0);
    EXPECT_EQ(index("unknown"), 0);

    lua_settop(L, 0);
    lua_pushstring(L, "laps");
    lua_pushnumber(L, 99);
    QV::CLuaStack stack(L);
    // The write returns no values and raises no error; it simply has no effect, and laps stays 3.
    EXPECT_EQ(session.LuaNewIndex(stack), 0);
    EXPECT_EQ(session.FindProperty("laps")->getS32(), 3);
    EXPECT_EQ(session.FindProperty("unknown"), nullptr);
}

TEST(NetSessionScriptFaces, EqualityIsByAddressAndTheLastReleaseDeletes) {
    // Raises a flag from its destructor, so the test can see the moment of deletion without
    // touching the deleted object.
    struct Counted : QV::NetworkSession {
        bool* gone;
        explicit Counted(bool* flag) : gone(flag) {}
        ~Counted() override { *gone = true; }
    };
    // Apart from the address the three are alike, so the address alone decides the comparison.
    QV::NetworkSession a, b, c;
    a.address = b.address = qv_NetAddress_MakeIPv4(127, 0, 0, 4, 5000);
    c.address = qv_NetAddress_MakeIPv4(127, 0, 0, 5, 5000);
    EXPECT_TRUE(a.LuaEquals(b));
    EXPECT_FALSE(a.LuaEquals(c));

    bool gone = false;
    // Has to come from the heap, because the last release deletes it. The script count reads 1,
    // not 2: the owner's reference is counted apart.
    auto* held = new Counted(&gone);
    held->AddLuaReference();  // pushed to a script: the owner's reference and the script's
    EXPECT_EQ(held->GetLuaReferences(), 1);
    held->Release();          // the owner lets go
    EXPECT_FALSE(gone);
    held->LuaRelease();       // the script's object is collected
    EXPECT_TRUE(gone);
}

// Reads bytes back into a session that held a property of its own.
void ReadBlock(std::string bytes, QV::NetworkSession& read) {
    // Gives the reader something to clear. If this name turns up in a result, the block was added
    // to the old properties instead of replacing them.
    read.SetProperty("stale", Number(1), false);
    qvBitStream stream;
    // The stream reads straight from the string's buffer, which is why the bytes are taken by
    // value: the copy is writable and lives until the read is done.
    qv_BitStream_Init(&stream, reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    read.ReadPropertyBlock(stream, false);
}

std::vector<std::string> Names(const QV::NetworkSession& session) {
    std::vector<std::string> names;
    for (const auto& entry : session.GetProperties()) names.push_back(entry.first);
    return names;
}

std::vector<std::string> NamesRead(const std::string& bytes) {
    QV::NetworkSession read;
    ReadBlock(bytes, read);
    return Names(read);
}

TEST(NetSessionProperties, TheBlockRoundTripsInNameOrder) {
    QV::NetworkSession session;
    session.SetProperty("zeta", Number(-7), false);
    session.SetProperty("alpha", Text("on"), false);
    CZorvProperty flag;
    flag.setBool(true);
    session.SetProperty("mid", flag, false);
    // The properties were set as zeta, alpha, mid but are written sorted by name, so the block
    // does not depend on the order of the calls.
    const std::string block = session.BuildPropertyBlock();
    ASSERT_GE(block.size(), 2u);
    EXPECT_EQ(static_cast<std::uint8_t>(block[0]), 3) << "the count comes first";
    EXPECT_EQ(static_cast<std::uint8_t>(block[1]), 5) << "then the first name's length: alpha";
    EXPECT_EQ(block.substr(2, 5), "alpha");

    QV::NetworkSession read;
    ReadBlock(block, read);
    EXPECT_EQ(Names(read), (std::vector<std::string>{"alpha", "mid", "zeta"})) << "the map was emptied first";
    EXPECT_STREQ(read.FindProperty("alpha")->getString(), "on");
    EXPECT_TRUE(read.FindProperty("mid")->getBool());
    EXPECT_EQ(read.FindProperty("zeta")->getS32(), -7);
}

TEST(NetSessionProperties, AnOverlongBlockIsCutAndReadsBackWhatFitted) {
    QV::NetworkSession session;
    session.SetProperty("a", Text(std::string(40, 'x').c_str()), false);
    session.SetProperty("b", Text(std::string(40, 'y').c_str()), false);
    session.SetProperty("c", Text(std::string(60, 'z').c_str()), false);  // passes 128 bytes
    const std::string block = session.BuildPropertyBlock();
    EXPECT_LE(block.size(), QV::NetworkSession::kPropertyBlockBytes);
    // The entry that does not fit is dropped whole, and the block stays readable: a and b return,
    // c is missing.
    EXPECT_EQ(NamesRead(block), (std::vector<std::string>{"a", "b"}));

    // Damaged blocks from the wire: a name longer than the bits left, and a block cut inside a value.
    std::string lying = QV::NetworkSession().BuildPropertyBlock();
    lying[0] = 1;
    lying += std::string(1, '\xC8') + "abc";
    EXPECT_TRUE(NamesRead(lying).empty());
    // The first entry needs at least 1 + 1 + 1 + 40 = 43 bytes with the leading count, so 60 bytes
    // hold it and end within the second. What was read before the break is kept.
    EXPECT_EQ(NamesRead(block.substr(0, 60)), (std::vector<std::string>{"a"})) << "cut inside the second value";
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
    // The new player is counted in the layer's copy, 2 + 1 = 3, while the caller's description
    // stays at 2.
    EXPECT_EQ(current->players, 3);
    EXPECT_EQ(description.players, 2);
    ASSERT_EQ(qv_DataDist_Leave(), 0);
    EXPECT_EQ(qv_DataDist_GetSession(), nullptr);
    // Hosting without a description is allowed, and then there is no current session object to ask
    // for.
    ASSERT_EQ(qv_DataDist_Host(nullptr), 0);
    EXPECT_EQ(qv_DataDist_GetSession(), nullptr);
}

TEST_F(NetLayerTest, JoiningContinuesTheHostsGuaranteeCount) {
    Attach();
    // Starting from a reset counter, the 5000 can only come from the gcnt pair in the text. It is
    // the next id to hand out, not the last one used.
    qv_Guarantee_Reset();
    QV::NetworkSessionDesc description = Abc();
    description.sessionInfo = qv_SessionInfo_Build(description, 5000);
    ASSERT_EQ(qv_DataDist_Join(&description), 0);
    EXPECT_EQ(qv_Guarantee_TakeId(), 5000);
    EXPECT_STREQ(qv_DataDist_GetSession()->name, "abc");
}

}  // namespace
}  // namespace qv_net_test
