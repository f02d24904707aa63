// Fuzzes a host's answer to a session request as an enumerating machine reads it: the session-info text,
// its terminator and the property block after it, all from another machine.
// Properties: nothing is read past the input; an answer without "name" is no session; an entry's name is
// terminated within its field, its text never passes the input, and every property the block leaves has a
// kind that travels (types 0 to 8).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/network/qv_NetworkSession.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

std::string Answer(const char* name, const std::vector<std::pair<const char*, CZorvProperty>>& properties) {
    QV::NetworkSession session;
    session.SetName(name);
    session.players = 2;
    session.maxPlayers = 6;
    session.currentMaxPlayers = 6;
    session.members = 1;
    session.maxMembers = 6;
    session.gameType = u"derby";
    for (const auto& [key, value] : properties) session.SetProperty(key, value, false);
    return qv_SessionInfo_Build(session, 1234) + std::string(1, '\0') + session.BuildPropertyBlock();
}

std::vector<std::string> Seeds() {
    CZorvProperty laps, track, open;
    laps.setS32(5);
    track.setString("harbour");
    open.setBool(true);
    return {Answer("abc", {}), Answer("max_players", {{"laps", laps}, {"track", track}}),
            Answer("gcnt7", {{"open", open}}), std::string("\\name\\x\\players")};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(Seeds());
    QV::CreateSessionManager();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);  // exact bounds for ASan
    const qvNetAddress sender = qv_NetAddress_MakeIPv4(127, 0, 0, 9, 5000);
    QV::NetworkSession* entry = qv_SessionInfo_MakeEntry(sender, body, 1);
    const std::string text = body.substr(0, body.find('\0'));
    if (!qv_SessionInfo_Find(text, "name")) {
        if (entry) qv_fuzz::Fail("an answer without a name became a session");
        return 0;
    }
    if (!entry) return 0;  // only when memory ran out
    if (std::memchr(entry->name, 0, sizeof entry->name) == nullptr) qv_fuzz::Fail("the name lost its terminator");
    if (!entry->sessionInfo || entry->sessionInfo->size() > size) qv_fuzz::Fail("the kept text is not the input's");
    for (const auto& [key, property] : entry->GetProperties())
        if (property.getType() > kQvPropertyType_Bool) qv_fuzz::Fail("a property of a kind that does not travel");
    entry->Release();
    return 0;
}
