// The content request register.
#include "engine/content/async/qv_ContentRegister.h"

#include "engine/content/async/qv_LoadRequest.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/text/qv_StringCase.h"

#include <iterator>

namespace QV {

// The entry takes its own reference only for a first request; a later one is handed to the first
// request's chain. The back pointer set here lets the request find its entry again.
void ContentRegisterEntry::Chain(ContextBase* request) {
    if (!request) return;
    if (first) {
        first->ChainAfter(request);
        return;
    }
    request->AddRef();
    request->SetRegisterEntry(this);
    first = request;
}

// The entry gives up its first request before the walk, so anything reached from a Release already
// sees it without one. The next link is read before the request is released, because that may
// destroy it. The object pointer is left as it was.
void ContentRegisterEntry::Release() {
    ContextBase* request = first;
    first = nullptr;
    while (request) {
        ContextBase* following = request->next;
        request->SetRegisterEntry(nullptr);
        request->next = nullptr;
        request->Release();
        request = following;
    }
    key.clear();
}

std::string ContentRegister::KeyOf(const char* name) {
    std::string key = name ? name : "";
    const std::size_t dot = key.find_last_of('.');
    const std::size_t slash = key.find_last_of("\\/");
    // A dot counts as an extension only after the last separator: in "maps\v1.2\tile" the dot is
    // at 7 and the slash at 9, so nothing is cut, while "\maps\tile.cnt" becomes "MAPS\TILE".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) key.erase(dot);
    qv_String_ToUpper(key);
    // A name made only of backslashes has no first other character and ends as the empty key.
    const std::size_t start = key.find_first_not_of('\\');
    key.erase(0, start == std::string::npos ? key.size() : start);
    return key;
}

std::uint32_t ContentRegister::HashOf(const std::string& key) { return qv_HashNameRotXor(key.c_str()); }

int ContentRegister::Insert(ContextBase* request) {
    if (!request) return 3;
    auto entry = std::make_unique<ContentRegisterEntry>();
    entry->key = KeyOf(request->GetName().c_str());
    entry->isPrivate = request->IsPrivate();
    const std::uint32_t hash = HashOf(entry->key);

    qvLockGuard guard(qv_ContentRegister_GetLock());
    auto& bucket = m_entries[hash];
    if (!entry->isPrivate) {
        for (auto& found : bucket) {
            // Private entries are passed over, so a shared request never joins one even under the
            // same key.
            if (found->isPrivate || found->key != entry->key) continue;
            if (found->first) {
                found->first->ChainAfter(request);
                request->SetStatus(AsyncStatus_Pending);
                return 1;
            }
            // Loaded: the request takes the object; its completion hands it back to the entry.
            request->AddRef();
            request->SetRegisterEntry(found.get());
            request->owner = this;
            // From here the entry counts as loading again although it still has its object, so
            // further requests chain behind this one.
            found->first = request;
            request->SetObject(found->object, false);
            return 0;
        }
    }
    entry->first = request;
    request->AddRef();
    // The raw pointer stays good after the move below: the vector owns entries through unique_ptr,
    // so its growth moves the pointers and not the entries.
    request->SetRegisterEntry(entry.get());
    request->owner = this;
    bucket.push_back(std::move(entry));
    ++m_count;
    return 2;
}

int ContentRegister::Lookup(const char* name, void** object) const {
    if (!name) return 3;
    const std::string key = KeyOf(name);
    qvLockGuard guard(qv_ContentRegister_GetLock());
    auto bucket = m_entries.find(HashOf(key));
    if (bucket == m_entries.end()) return 2;
    for (const auto& entry : bucket->second) {
        if (entry->key != key) continue;
        // A first request outranks a stored object, so an entry whose object is being handed to a
        // new request answers 1 and leaves the output untouched.
        if (entry->first) return 1;
        if (object) *object = entry->object;
        return 0;
    }
    return 2;
}

bool ContentRegister::RemoveFirst(std::uint32_t hash, const std::function<bool(const ContentRegisterEntry&)>& matches) {
    qvLockGuard guard(qv_ContentRegister_GetLock());
    auto bucket = m_entries.find(hash);
    if (bucket == m_entries.end()) return false;
    auto& entries = bucket->second;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!matches(**it)) continue;
        // The entry leaves the bucket, the map and the count before its requests are dropped, so
        // code run by their release cannot find it. The local pointer keeps it alive until the
        // return.
        std::unique_ptr<ContentRegisterEntry> removed = std::move(*it);
        entries.erase(it);
        if (entries.empty()) m_entries.erase(bucket);
        --m_count;
        removed->Release();
        return true;
    }
    return false;
}

bool ContentRegister::Remove(const void* object, const char* name) {
    if (!name) return false;
    return RemoveFirst(HashOf(KeyOf(name)), [object](const ContentRegisterEntry& entry) { return entry.object == object; });
}

bool ContentRegister::RemoveEntry(ContentRegisterEntry* entry) {
    if (!entry) return false;
    return RemoveFirst(HashOf(entry->key), [entry](const ContentRegisterEntry& candidate) { return &candidate == entry; });
}

int ContentRegister::RemoveObject(const void* object) {
    if (!object) return 0;
    qvLockGuard guard(qv_ContentRegister_GetLock());
    int removed = 0;
    for (auto bucket = m_entries.begin(); bucket != m_entries.end();) {
        auto& entries = bucket->second;
        for (auto it = entries.begin(); it != entries.end();) {
            // An entry with a first request stays even if it has this object, since that request
            // still points back at it.
            if ((*it)->object == object && !(*it)->first) {
                std::unique_ptr<ContentRegisterEntry> gone = std::move(*it);
                it = entries.erase(it);
                --m_count;
                ++removed;
                gone->Release();
            } else {
                ++it;
            }
        }
        bucket = entries.empty() ? m_entries.erase(bucket) : std::next(bucket);
    }
    return removed;
}

void ContentRegister::Clear() {
    qvLockGuard guard(qv_ContentRegister_GetLock());
    // The map is emptied before any request is released, so the releases work on entries that are
    // no longer registered. The clear after the move is needed because a moved-from map has no
    // guaranteed content.
    auto entries = std::move(m_entries);
    m_entries.clear();
    m_count = 0;
    for (auto& bucket : entries) {
        for (auto& entry : bucket.second) entry->Release();
    }
}

// The callback must not add or remove entries, as that could invalidate the iterators of this
// walk.
int ContentRegister::Visit(int (*fn)(void* object, void* user), void* user) const {
    if (!fn) return 0;
    for (const auto& bucket : m_entries) {
        for (const auto& entry : bucket.second) {
            if (const int answer = fn(entry->object, user)) return answer;
        }
    }
    return 0;
}

}  // namespace QV

// The numbers have to stay in step with the answers of ContentRegister::Lookup.
const char* qv_RegisterState_GetName(int state) {
    switch (state) {
        case 0: return "REGISTER_STATE_LOADED";
        case 1: return "REGISTER_STATE_LOADING";
        case 2: return "REGISTER_STATE_NOT_FOUND";
        case 3: return "REGISTER_STATE_FAILED";
        default: return "";
    }
}
