// Lobbies held in memory for the tests of what sits on the lobby object: data pairs in insertion order,
// an owner and a member count each; every write and every operation is logged, and the operations answer
// as the test says.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/services/qv_GogLobby.h"

namespace gog_test {

using QV::PlatformDependentServices::IGogLobby;
using QV::PlatformDependentServices::IGogLobbyCallbacks;

// The operations only log and answer: none of them changes a lobby or `current`, and no callback
// is ever called from here. A test plays the platform's part by setting the public fields and
// calling the entries of `callbacks` itself.
class MemoryLobby final : public IGogLobby {
public:
    struct Lobby {
        std::vector<std::pair<std::string, std::string>> data;
        std::uint64_t owner = 0;
        int members = 1;
    };
    std::map<std::uint64_t, Lobby> lobbies;
    std::uint64_t current = 0;
    std::vector<std::pair<std::string, std::string>> writes;
    bool failWrites = false;

    // An ID of 0 means the current lobby. An unknown ID is not an error: the map creates the lobby
    // on first access, with no data, owner 0 and one member.
    Lobby& At(std::uint64_t id) { return lobbies[id ? id : current]; }
    // Sets a pair without logging it, so a test can prepare data. An existing key keeps its place,
    // so indexes stay valid when a value changes; a new key goes to the end.
    void Put(std::uint64_t id, const std::string& key, const std::string& value) {
        for (auto& [k, v] : At(id).data)
            if (k == key) {
                v = value;
                return;
            }
        At(id).data.emplace_back(key, value);
    }

    void AddCallbacks(IGogLobbyCallbacks* c) override { callbacks.push_back(c); }
    void RemoveCallbacks(IGogLobbyCallbacks* c) override { std::erase(callbacks, c); }
    std::uint64_t GetLobbyID() override { return current; }
    int GetAction() override { return action; }
    std::uint64_t GetLobbyOwner(std::uint64_t lobby) override { return At(lobby).owner; }
    int GetNumLobbyMembers(std::uint64_t lobby) override { return At(lobby).members; }
    bool ownerChanged = false;
    bool HasOwnerChanged() override { return ownerChanged; }
    // Reports the change once and clears it, whereas HasOwnerChanged only looks.
    bool TakeOwnerChange() override { return std::exchange(ownerChanged, false); }
    int GetLobbyDataCount(std::uint64_t lobby) override { return static_cast<int>(At(lobby).data.size()); }
    std::string GetLobbyData(const char* key, std::uint64_t lobby) override {
        for (const auto& [k, v] : At(lobby).data)
            if (k == key) return v;
        // A missing key reads the same as one stored with an empty value.
        return "";
    }
    std::string GetLobbyDataByIndex(int index, std::uint64_t lobby, std::string* key) override {
        const auto& d = At(lobby).data;
        // Out of range, *key is left as the caller had it.
        if (index < 0 || index >= static_cast<int>(d.size())) return "";
        if (key) *key = d[static_cast<std::size_t>(index)].first;
        return d[static_cast<std::size_t>(index)].second;
    }
    bool SetLobbyData(const char* key, const char* value, std::uint64_t lobby) override {
        // Logged before the checks, so `writes` also holds attempts that fail. Without a current
        // lobby a write fails even when another lobby's ID is given.
        writes.emplace_back(key, value);
        if (failWrites || !current) return false;
        Put(lobby, key, value);
        return true;
    }
    bool SetLobbyJoinable(bool on, std::uint64_t) override { return Note(on ? "joinable 1" : "joinable 0"); }
    bool IsLobbyJoinable(std::uint64_t) override { return true; }
    // The operations: logged ("create 4", "enter 9", "leave", "migrate 8", "rejoin", "list", "message 7"),
    // answering `operationsStart`.
    std::vector<std::string> operations;
    bool operationsStart = true;
    int action = 0;
    std::vector<IGogLobbyCallbacks*> callbacks;
    // One switch for every logged operation: with `operationsStart` false each is still logged but
    // answers that it did not start.
    bool Note(const std::string& what) {
        operations.push_back(what);
        return operationsStart;
    }
    bool Create(int members) override { return Note("create " + std::to_string(members)); }
    bool Enter(std::uint64_t lobby) override { return Note("enter " + std::to_string(lobby)); }
    bool Leave() override { return Note("leave"); }
    bool Migrate(int members) override { return Note("migrate " + std::to_string(members)); }
    bool Rejoin() override { return Note("rejoin"); }
    bool List(bool) override { return Note("list"); }
    bool DoMessage(const void* data, int size, std::uint64_t) override {
        // The data is logged as text up to its terminating zero, so it must have one; size is only
        // printed. Sending "hi" with size 3 logs "message 3 hi".
        return Note("message " + std::to_string(size) + " " + (data ? static_cast<const char*>(data) : ""));
    }
};

}  // namespace gog_test
