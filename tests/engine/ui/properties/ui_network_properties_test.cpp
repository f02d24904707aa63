// Networked property sets against a recording delegate and transport: offline changes, the trip to the
// host and back, vetoes, early messages, whole-set sends and bad messages.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/network/bits/qv_BitStream.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_NetworkProperties.h"

namespace {

using NetBytes = std::vector<std::uint8_t>;
using QV::NetworkProperties;

// Hashes a property name with a starting value of 0. The script test relies on this giving the
// same key that SetFromScript derives from the name on the Lua stack, because it compares whole
// messages byte for byte.
CZorvPropertyIndex NetKey(const char* name) { return qv_CrcKey_Continue(name, 0); }

// Keeps a log of the changes that were applied and refuses one chosen key. With vetoed left at 0
// no name used here is refused unless its hash happens to be 0.
class Delegate : public QV::INetworkPropertiesDelegate {
public:
    bool ShouldIgnore(CZorvPropertyIndex key, std::uint16_t) override { return key == vetoed; }
    void OnPropertyChanged(CZorvPropertyIndex key, std::uint16_t owner, const CZorvProperty& property) override {
        changes.push_back({key, owner});
        // Only the type is kept, not the property itself, since a property received as none is
        // removed from its set after this call.
        types.push_back(property.getType());
    }
    CZorvPropertyIndex vetoed = 0;
    std::vector<std::pair<CZorvPropertyIndex, std::uint16_t>> changes;
    std::vector<std::int32_t> types;
};

// Copies every outgoing message into a list by destination, so a test can inspect it or feed it
// back through Receive later. The three flags are plain fields, so one process can play the
// offline player, the client and the host in turn.
class Transport : public QV::INetworkPropertiesTransport {
public:
    void SendToAll(const std::uint8_t* data, std::size_t size) override { toAll.emplace_back(data, data + size); }
    void SendToHost(const std::uint8_t* data, std::size_t size) override { toHost.emplace_back(data, data + size); }
    void SendToPlayer(std::int32_t player, const std::uint8_t* data, std::size_t size) override {
        toPlayer.emplace_back(player, NetBytes(data, data + size));
    }
    bool IsSessionConnected() override { return connected; }
    bool HasLocalEndpoint() override { return endpoint; }
    bool IsHost() override { return host; }
    bool connected = false, endpoint = true, host = false;
    std::vector<NetBytes> toAll, toHost;
    std::vector<std::pair<std::int32_t, NetBytes>> toPlayer;
};

// Builds a message: owner, then (key, property) pairs.
NetBytes NetMessage(std::uint16_t owner, const std::vector<std::pair<CZorvPropertyIndex, CZorvProperty>>& entries) {
    // Zero-filled, so the unused bits of a partly written last byte are 0 and messages can be
    // compared as whole byte vectors.
    NetBytes buffer(2048, 0);
    qvBitStream stream;
    qv_BitStream_Init(&stream, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    qv_BitStream_WriteBits(&stream, owner, 16);
    for (const auto& [key, property] : entries) {
        qv_BitStream_WriteBits(&stream, key, 32);
        property.writeToBitStream(stream);
    }
    // Trims the buffer to what was written: the full bytes before the cursor, plus one if the
    // current byte is partly used. A cursor 10 bytes in with a bit offset of 3 gives 11 bytes.
    buffer.resize(static_cast<std::size_t>(stream.cursor - buffer.data()) + (stream.offset ? 1 : 0));
    return buffer;
}

CZorvProperty NetS32(std::int32_t v) {
    CZorvProperty p;
    p.setS32(v);
    return p;
}

// Members are constructed before the constructor body and destroyed after the destructor body, so
// the delegate and transport exist for as long as they are registered. Sets are locals of a test
// body and are gone before Unregister runs.
struct NetworkSetTest : ::testing::Test {
    NetworkSetTest() { NetworkProperties::Register(&delegate, &transport); }
    ~NetworkSetTest() override { NetworkProperties::Unregister(); }
    Delegate delegate;
    Transport transport;
};

TEST_F(NetworkSetTest, OfflineChangesApplyAtOnce) {
    NetworkProperties set(3);
    EXPECT_EQ(set.GetProperties().GetKind(), QV_PROPERTY_WATCH_NETWORK);
    // 0x10003 & 0xFFFF is 3, so the lookup finds the set of owner 3 despite the higher bit.
    EXPECT_EQ(NetworkProperties::Find(0x10003), &set) << "the low 16 bits name the owner";
    set.SetProperty(NetKey("ready"), NetS32(1));
    EXPECT_EQ(set.GetProperties().findProperty(NetKey("ready"))->getS32(), 1);
    ASSERT_EQ(delegate.changes.size(), 1u);
    EXPECT_EQ(delegate.changes[0], (std::pair<CZorvPropertyIndex, std::uint16_t>{NetKey("ready"), 3}));
    set.SetProperty(NetKey("ready"), NetS32(1));
    EXPECT_EQ(delegate.changes.size(), 1u) << "the same value again does nothing";
    delegate.vetoed = NetKey("team");
    set.SetProperty(NetKey("team"), NetS32(2));
    // A veto offline leaves no entry at all, unlike a change sent to the host, which leaves an
    // entry of type none while it is under way.
    EXPECT_EQ(set.GetProperties().findProperty(NetKey("team")), nullptr);
    EXPECT_TRUE(transport.toHost.empty());
}

TEST_F(NetworkSetTest, InASessionChangesGoToTheHostAndComeBackRelayed) {
    transport.connected = true;
    NetworkProperties set(5);
    set.SetProperty(NetKey("car"), NetS32(9));
    ASSERT_EQ(transport.toHost.size(), 1u);
    EXPECT_EQ(transport.toHost[0], NetMessage(5, {{NetKey("car"), NetS32(9)}}));
    EXPECT_EQ(set.GetProperties().findProperty(NetKey("car"))->getType(), kQvPropertyType_None)
        << "unchanged until the message comes back";
    EXPECT_TRUE(delegate.changes.empty());

    // The same process now acts as the host and receives its own message. Receive reads straight
    // from toHost[0], which stays valid because the relay is appended to toAll instead.
    transport.host = true;
    NetworkProperties::Receive(transport.toHost[0].data(), transport.toHost[0].size());
    EXPECT_EQ(set.GetProperties().findProperty(NetKey("car"))->getS32(), 9);
    ASSERT_EQ(transport.toAll.size(), 1u);
    EXPECT_EQ(transport.toAll[0], transport.toHost[0]) << "the host relays the whole message";

    // A veto on the host applies what came before it and drops the rest.
    transport.toAll.clear();
    delegate.vetoed = NetKey("b");
    // The keys are applied in message order: a is applied, b is refused, and c is never reached
    // although nothing vetoes it.
    const NetBytes three = NetMessage(5, {{NetKey("a"), NetS32(1)}, {NetKey("b"), NetS32(2)}, {NetKey("c"), NetS32(3)}});
    NetworkProperties::Receive(three.data(), three.size());
    EXPECT_EQ(set.GetProperties().findProperty(NetKey("a"))->getS32(), 1);
    EXPECT_EQ(set.GetProperties().findProperty(NetKey("b")), nullptr);
    EXPECT_EQ(set.GetProperties().findProperty(NetKey("c")), nullptr);
    ASSERT_EQ(transport.toAll.size(), 1u);
    EXPECT_EQ(transport.toAll[0], NetMessage(5, {{NetKey("a"), NetS32(1)}})) << "only the applied part is relayed";
}

// A value that does not fit one 512-byte message is not sent at all (it would reach the others cut); one
// that fits is.
TEST_F(NetworkSetTest, AValueTooLargeForOneMessageIsNotSent) {
    transport.connected = true;
    NetworkProperties set(5);
    for (const std::size_t length : {std::size_t{400}, std::size_t{600}}) {
        transport.toHost.clear();
        CZorvProperty text;
        text.setString(std::string(length, 'x').c_str());
        set.SetProperty(NetKey("event"), text);
        // 500 only tells the two test lengths apart; it is not the limit. The 400-character text
        // still fits with its owner and key, the 600-character one cannot.
        EXPECT_EQ(transport.toHost.size(), length < 500 ? 1u : 0u) << length;
    }
}

TEST_F(NetworkSetTest, EarlyMessagesWaitForTheirSetAndTheLastOneWins) {
    const NetBytes first = NetMessage(7, {{NetKey("x"), NetS32(1)}});
    const NetBytes second = NetMessage(7, {{NetKey("x"), NetS32(2)}});
    NetworkProperties::Receive(first.data(), first.size());
    NetworkProperties::Receive(second.data(), second.size());
    // Two messages for owner 7 count as one, because the later replaces the earlier. Constructing
    // the set then delivers the waiting message and empties the queue.
    EXPECT_EQ(NetworkProperties::GetPendingCount(), 1u);
    NetworkProperties set(7);
    EXPECT_EQ(set.GetProperties().findProperty(NetKey("x"))->getS32(), 2);
    EXPECT_EQ(NetworkProperties::GetPendingCount(), 0u);

    NetworkProperties::Receive(first.data(), 1);  // one byte: owner 0, and no set of owner 0
    EXPECT_EQ(NetworkProperties::GetPendingCount(), 1u);
    // Clear drops waiting messages as well as the set's own properties, even though the one
    // waiting here is for owner 0 and the set belongs to owner 7.
    set.Clear();
    EXPECT_EQ(NetworkProperties::GetPendingCount(), 0u);
    EXPECT_EQ(set.GetProperties().count(), 0u);
}

TEST_F(NetworkSetTest, WaitingMessagesAreBounded) {
    // Uses ten more owners than may wait, each different so that none replaces another. The last
    // is 1000 + kMaxPendingOwners + 9, the one checked as newest below.
    for (std::uint32_t owner = 1000; owner < 1000 + NetworkProperties::kMaxPendingOwners + 10; ++owner) {
        const NetBytes message = NetMessage(static_cast<std::uint16_t>(owner), {{NetKey("x"), NetS32(1)}});
        NetworkProperties::Receive(message.data(), message.size());
    }
    EXPECT_EQ(NetworkProperties::GetPendingCount(), NetworkProperties::kMaxPendingOwners);
    NetworkProperties oldest(1000);
    EXPECT_EQ(oldest.GetProperties().count(), 0u) << "the oldest message was dropped";
    NetworkProperties newest(1000 + NetworkProperties::kMaxPendingOwners + 9);
    EXPECT_EQ(newest.GetProperties().count(), 1u);
}

TEST_F(NetworkSetTest, AScriptNilTravelsAsNoneAndReceiversRemoveTheProperty) {
    NetworkProperties set(2);
    set.SetProperty(NetKey("name"), NetS32(4));
    // Connecting only after the first SetProperty lets the value 4 apply locally. Connected
    // earlier, that change would also go to the host and toHost would hold two messages.
    transport.connected = true;
    QV::CLuaState lua;
    lua_State* L = lua.getState();
    lua_pushstring(L, "name");
    lua_pushnil(L);
    QV::CLuaStack stack(L);
    EXPECT_EQ(set.SetFromScript(stack), 0);
    ASSERT_EQ(transport.toHost.size(), 1u);
    CZorvProperty none;
    EXPECT_EQ(transport.toHost[0], NetMessage(2, {{NetKey("name"), none}}));

    // Forgets the offline change to 4, so the list then holds only what the received message
    // reports.
    delegate.types.clear();
    NetworkProperties::Receive(transport.toHost[0].data(), transport.toHost[0].size());
    EXPECT_EQ(delegate.types, (std::vector<std::int32_t>{kQvPropertyType_None})) << "told, then removed";
    EXPECT_EQ(set.GetProperties().findProperty(NetKey("name")), nullptr);
}

TEST_F(NetworkSetTest, BadMessagesLoseNothingElse) {
    NetworkProperties set(4);
    // Applied at once because the session is offline; it is the witness that a bad message for the
    // same set leaves existing values alone.
    set.SetProperty(NetKey("keep"), NetS32(1));
    CZorvProperty text;
    text.setString("abcdef");
    NetBytes cut = NetMessage(4, {{NetKey("t"), text}});
    cut.resize(cut.size() - 2);  // the text runs past the end
    NetworkProperties::Receive(cut.data(), cut.size());
    EXPECT_EQ(set.GetProperties().findProperty(NetKey("t")), nullptr);
    EXPECT_EQ(set.GetProperties().findProperty(NetKey("keep"))->getS32(), 1);
    NetworkProperties::Receive(nullptr, 0);
    NetworkProperties::Receive(cut.data(), 0);
}

TEST_F(NetworkSetTest, SendAllSplitsBetweenWholeProperties) {
    NetworkProperties set(6);
    for (int i = 0; i < 5; ++i) {
        CZorvProperty text;
        // Each text uses its own letter, so a value stored under the wrong key would fail the
        // comparison at the end.
        text.setString(std::string(300, static_cast<char>('a' + i)).c_str());
        set.SetProperty(NetKey(("t" + std::to_string(i)).c_str()), text);
    }
    set.SendAll();
    // With the 2-byte owner, three properties take 2 + 3 * 307 = 923 bytes and a fourth would make
    // 1230, so the five split into three and two.
    ASSERT_EQ(transport.toAll.size(), 2u) << "307 bytes each with the key: three fit in 1150";
    // Each message starts with the owner and, received, gives whole properties only.
    NetworkProperties mirror(60);
    for (const NetBytes& message : transport.toAll) {
        ASSERT_GE(message.size(), 2u);
        EXPECT_EQ(message[0] | (message[1] << 8), 6);
        EXPECT_LE(message.size(), NetworkProperties::kSendAllMessageBytes);
        NetBytes renamed = message;
        // Readdresses the message to the mirror's owner, low byte first. Left at 6 it would go
        // back to the set that sent it and the mirror would stay empty.
        renamed[0] = 60;
        renamed[1] = 0;
        NetworkProperties::Receive(renamed.data(), renamed.size());
    }
    EXPECT_EQ(mirror.GetProperties().count(), 5u);
    for (const auto& [key, property] : set.GetProperties())
        EXPECT_TRUE(mirror.GetProperties().findProperty(key)->equals(*property));

    NetworkProperties empty(8);
    empty.SendAll(3);
    ASSERT_EQ(transport.toPlayer.size(), 1u);
    // An empty set still sends its owner, 8 as two bytes, and passing a player number sends to
    // that player instead of to all.
    EXPECT_EQ(transport.toPlayer[0], (std::pair<std::int32_t, NetBytes>{3, NetBytes{8, 0}}));
}

}  // namespace
