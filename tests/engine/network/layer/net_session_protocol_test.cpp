// The host's answer to a join request and the joiner's reading of it.
#include <gtest/gtest.h>

#include "engine/network/qv_SessionProtocol.h"

namespace {

TEST(NetJoinDecision, TestsRunInOrderAndMembershipWinsOverAll) {
    struct Case {
        const char* what;
        qvJoinRequestFacts facts;
        std::uint8_t result;
    };
    const auto with = [](auto change) {
        qvJoinRequestFacts f;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"open session", {}, kQvJoinAccepted},
        {"other version", with([](auto& f) { f.versionMatches = false; f.machineSlot = false; }), kQvJoinWrongVersion},
        {"full", with([](auto& f) { f.machineSlot = false; f.joinable = false; }), kQvJoinFull},
        {"not joinable", with([](auto& f) { f.joinable = false; f.leaving = true; }), kQvJoinNotJoinable},
        {"leaving", with([](auto& f) { f.leaving = true; f.migrating = true; }), kQvJoinHostLeaving},
        {"migrating", with([](auto& f) { f.migrating = true; f.publicSlot = false; }), kQvJoinMigrating},
        {"no public slot", with([](auto& f) { f.publicSlot = false; }), kQvJoinNoPublicSlot},
        {"private slot wanted", with([](auto& f) { f.publicSlot = false; f.wantsPrivateSlot = true; }),
         kQvJoinAccepted},
        {"member of a full session", with([](auto& f) { f.alreadyMember = true; f.machineSlot = false; }),
         kQvJoinAlreadyMember},
        {"member, other version", with([](auto& f) { f.alreadyMember = true; f.versionMatches = false; }),
         kQvJoinAlreadyMember},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_SessionProtocol_JoinResult(c.facts), c.result) << c.what;
}

TEST(NetJoinDecision, JoinerAnswersByResult) {
    const int answers[][2] = {{32, 0},   {1, 197}, {2, 198}, {3, 199}, {4, 203}, {7, 204},
                              {8, 205}, {5, 193}, {6, 193}, {0, 193}, {255, 193}};
    for (const auto& a : answers)
        EXPECT_EQ(qv_SessionProtocol_JoinAnswer(static_cast<std::uint8_t>(a[0])), a[1]) << a[0];
}

}  // namespace
