#include "engine/network/qv_SessionProtocol.h"

std::uint8_t qv_SessionProtocol_JoinResult(const qvJoinRequestFacts& facts) {
    std::uint8_t result = kQvJoinAccepted;
    if (!facts.versionMatches) result = kQvJoinWrongVersion;
    else if (!facts.machineSlot) result = kQvJoinFull;
    else if (!facts.joinable) result = kQvJoinNotJoinable;
    else if (facts.leaving) result = kQvJoinHostLeaving;
    else if (facts.migrating) result = kQvJoinMigrating;
    else if (!facts.wantsPrivateSlot && !facts.publicSlot) result = kQvJoinNoPublicSlot;
    if (facts.alreadyMember) result = kQvJoinAlreadyMember;
    return result;
}

int qv_SessionProtocol_JoinAnswer(std::uint8_t result) {
    switch (result) {
        case kQvJoinAccepted: return 0;
        case kQvJoinFull: return 197;
        case 2: return 198;
        case kQvJoinNotJoinable: return 199;
        case kQvJoinAlreadyMember: return 203;
        case kQvJoinWrongVersion: return 204;
        case kQvJoinNoPublicSlot: return 205;
        default: return 193;
    }
}
