// QV::ContentRegister: which assets of one content type are loaded or being loaded, so that requests for
// the same asset share one read and one object.
//
// Key of a name: extension removed, upper case, leading "\" removed; entries are filed under the key's
// qv_HashNameRotXor and told apart by the whole key. A private request (mode bit 1) never shares an
// entry. An entry is Loading while it has a first request (the one whose read is in flight; later
// requests are chained behind it) and Loaded when it holds the object.
//
// Threads: Insert, Lookup, Remove and the completion of requests run under the register lock
// (qv_ContentRegister_GetLock); Visit takes no lock (its callers hold it or accept the race).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {

class ContextBase;

struct ContentRegisterEntry {
    std::string key;
    ContextBase* first = nullptr;  // one reference while set
    void* object = nullptr;        // the loaded object (the register holds no reference on it)
    bool isPrivate = false;

    // Chains request onto the entry: behind the first request, or as the first.
    void Chain(ContextBase* request);
    // Drops the first request and every request chained behind it (one reference each).
    void Release();
};

class ContentRegister {
public:
    ContentRegister() = default;
    ~ContentRegister() { Clear(); }
    ContentRegister(const ContentRegister&) = delete;
    ContentRegister& operator=(const ContentRegister&) = delete;

    // 0 loaded (the request now holds the object), 1 chained behind a load in progress (status Pending),
    // 2 new (the caller reads it), 3 no entry could be made.
    int Insert(ContextBase* request);
    // 0 loaded (object written), 1 loading, 2 not found, 3 no name.
    int Lookup(const char* name, void** object) const;
    // Removes the first entry of the name's key holding exactly object (null included).
    bool Remove(const void* object, const char* name);
    // Removes that entry (a load that ended without an object).
    bool RemoveEntry(ContentRegisterEntry* entry);
    // Removes every entry holding object (its destruction); the number removed.
    int RemoveObject(const void* object);
    void Clear();
    // Calls fn(object, user) for every entry (in-flight ones with null) in hash order; the first
    // non-zero answer ends the walk and is returned.
    int Visit(int (*fn)(void* object, void* user), void* user) const;
    std::uint32_t GetCount() const { return m_count; }

    // The key and its hash for a name.
    static std::string KeyOf(const char* name);
    static std::uint32_t HashOf(const std::string& key);

private:
    // Removes the first entry of the hash that matches (under the register lock).
    bool RemoveFirst(std::uint32_t hash, const std::function<bool(const ContentRegisterEntry&)>& matches);

    std::map<std::uint32_t, std::vector<std::unique_ptr<ContentRegisterEntry>>> m_entries;
    std::uint32_t m_count = 0;
};

}  // namespace QV

// "REGISTER_STATE_LOADED" (0), "REGISTER_STATE_LOADING" (1), "REGISTER_STATE_NOT_FOUND" (2),
// "REGISTER_STATE_FAILED" (3); "" otherwise.
const char* qv_RegisterState_GetName(int state);
