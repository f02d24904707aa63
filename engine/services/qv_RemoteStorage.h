// QV::IRemoteStorage: the platform's cloud storage of named files, as the profile storage uses it.
//
// It is not a service of the services provider: the profile storage makes one at start-up when the cloud
// is wanted (QV::CreateRemoteStorage, the platform layer's), drops it when Setup fails, and then saves,
// loads and lists its profiles through it whenever IsAvailable holds. A file is named with a leading "\"
// ("\<key>.lua"); the platform's file object stores it under the plain relative name.
//
// A file object serves one read or one write, from OpenFile to CloseFile.
//
// Threads: the main thread and the start-up loader thread, one at a time (the start-up lists and loads
// before the main loop saves).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {

class IRemoteStorageFile {
public:
    virtual ~IRemoteStorageFile() = default;
    // 0 when exactly size bytes were read into buffer, 1 otherwise. Size the buffer with GetSize first.
    virtual int Read(void* buffer, std::uint32_t size) = 0;
    // 0 when the platform took the bytes, 1 otherwise.
    virtual int Write(const void* data, std::uint32_t size) = 0;
    // The file's name as given to OpenFile; 0.
    virtual int GetName(std::string& out) = 0;
    // The stored file's size into out; 0, or 1 (out unchanged) when the platform cannot say.
    virtual int GetSize(std::uint32_t& out) = 0;
};

struct RemoteStorageEntry {
    std::string name;
    std::uint32_t size = 0;
};

class IRemoteStorage {
public:
    virtual ~IRemoteStorage() = default;
    // 0 when the storage can be used from now on; any other value is an error (the storage is dropped).
    virtual int Setup() = 0;
    virtual void Poll() = 0;
    // A user is signed in and the storage can be used now.
    virtual bool IsAvailable() = 0;
    // Every stored file, in the platform's order.
    virtual std::vector<RemoteStorageEntry> ListFiles() = 0;
    // A file object for the name (nothing is asked of the platform yet).
    virtual std::unique_ptr<IRemoteStorageFile> OpenFile(const std::string& name) = 0;
    virtual void CloseFile(std::unique_ptr<IRemoteStorageFile> file) = 0;
    virtual bool FileExists(const std::string& name) = 0;
    virtual void Teardown() = 0;
};

}  // namespace QV
