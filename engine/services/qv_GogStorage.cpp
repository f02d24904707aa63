/*
 * Reads, writes and lists files in the platform's storage through the SDK. A file object holds
 * just a normalised name and no open handle: each transfer fetches the storage interface again, so
 * it can fail after an earlier one worked. File methods return 0 for success and 1 for failure.
 */
#include "engine/services/qv_GogStorage.h"

#include <new>

#include "engine/services/qv_GogSession.h"

namespace QV {

std::string CGogStorageFile::Normalise(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c == '\\') c = '/';
    // Runs after the backslashes are turned, so leading ones go too: "\save\a.dat" becomes
    // "/save/a.dat", then "save/a.dat". A name of slashes alone finds no other character and
    // becomes empty.
    out.erase(0, out.find_first_not_of('/') == std::string::npos ? out.size() : out.find_first_not_of('/'));
    return out;
}

CGogStorageFile::CGogStorageFile(const std::string& name) : m_name(Normalise(name)) {}

int CGogStorageFile::Read(void* buffer, std::uint32_t size) {
    const std::uint32_t read = qv_Gog_Guarded<std::uint32_t>(0, [&] {
        galaxy::api::IStorage* storage = qv_Gog_GetStorage();
        return storage ? storage->FileRead(m_name.c_str(), buffer, size) : 0u;
    });
    // A short read is a failure: 60 bytes of 100 asked for gives 1, though the buffer may already
    // have been changed.
    return read == size ? 0 : 1;
}

int CGogStorageFile::Write(const void* data, std::uint32_t size) {
    const bool written = qv_Gog_Guarded(false, [&] {
        galaxy::api::IStorage* storage = qv_Gog_GetStorage();
        if (!storage) return false;
        // Gives no result to test, so a failed write shows only as an exception.
        storage->FileWrite(m_name.c_str(), data, size);
        return true;
    });
    return written ? 0 : 1;
}

int CGogStorageFile::GetName(std::string& out) {
    out = m_name;
    return 0;
}

int CGogStorageFile::GetSize(std::uint32_t& out) {
    // Known only when the platform answered: no storage, or a thrown call, leaves out as it was.
    bool known = false;
    const std::uint32_t size = qv_Gog_Guarded<std::uint32_t>(0, [&] {
        galaxy::api::IStorage* storage = qv_Gog_GetStorage();
        if (!storage) return 0u;
        const std::uint32_t answer = storage->GetFileSize(m_name.c_str());
        // Set after the call returns, so an empty file's size of 0 counts as an answer and a throw
        // does not.
        known = true;
        return answer;
    });
    if (!known) return 1;
    out = size;
    return 0;
}

bool CGogStorage::IsAvailable() { return qv_Gog_IsSignedIn(); }

std::vector<RemoteStorageEntry> CGogStorage::ListFiles() {
    galaxy::api::IStorage* storage = qv_Gog_GetStorage();
    const std::uint32_t count =
        storage ? qv_Gog_Guarded<std::uint32_t>(0, [&] { return storage->GetFileCount(); }) : 0u;
    // Sized once from the count; an entry whose name can't be fetched stays in the list as
    // constructed, so callers can meet empty names.
    std::vector<RemoteStorageEntry> entries(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const bool named = qv_Gog_Guarded(false, [&] {
            // Storage can't be null here, since a null one gives a count of 0.
            const char* name = storage->GetFileNameByIndex(i);
            if (!name) return false;
            entries[i].name = name;
            return true;
        });
        if (!named) continue;
        // A throw here keeps the named entry with its initial size.
        qv_Gog_Guarded(0, [&] {
            entries[i].size = storage->GetFileSize(entries[i].name.c_str());
            return 0;
        });
    }
    return entries;
}

std::unique_ptr<IRemoteStorageFile> CGogStorage::OpenFile(const std::string& name) {
    // Makes no platform call, so an object comes back even for a file that doesn't exist; null
    // means the allocation failed.
    return std::unique_ptr<IRemoteStorageFile>(new (std::nothrow) CGogStorageFile(name));
}

bool CGogStorage::FileExists(const std::string& name) {
    if (name.empty()) return false;
    galaxy::api::IStorage* storage = qv_Gog_GetStorage();
    if (!storage) return false;
    return qv_Gog_Guarded(false, [&] { return storage->FileExists(name.c_str()); });
}

std::unique_ptr<IRemoteStorage> CreateRemoteStorage() { return std::unique_ptr<IRemoteStorage>(new (std::nothrow) CGogStorage); }

}  // namespace QV
