// QV::CGogStorage and QV::CGogStorageFile: the profile storage's cloud (qv_RemoteStorage.h) on the platform
// client's storage. Nothing is cached: every operation asks the platform, through guarded calls (a missing
// SDK instance or storage interface, or a thrown call, is a failure).
//
// A file object normalises its name once: every "\" becomes "/", then the leading "/"s go, so the
// profile storage's "\<key>.lua" is stored as "<key>.lua".
//
// Threads: those of the profile storage (one at a time).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/services/qv_RemoteStorage.h"

namespace QV {

class CGogStorageFile final : public IRemoteStorageFile {
public:
    explicit CGogStorageFile(const std::string& name);
    // 0 when the platform gave exactly size bytes (size 0 always succeeds).
    int Read(void* buffer, std::uint32_t size) override;
    int Write(const void* data, std::uint32_t size) override;
    int GetName(std::string& out) override;
    int GetSize(std::uint32_t& out) override;

    // The name rule.
    static std::string Normalise(const std::string& name);

private:
    std::string m_name;
};

class CGogStorage final : public IRemoteStorage {
public:
    int Setup() override { return 0; }
    void Poll() override {}
    // A user is signed in to the platform.
    bool IsAvailable() override;
    std::vector<RemoteStorageEntry> ListFiles() override;
    std::unique_ptr<IRemoteStorageFile> OpenFile(const std::string& name) override;
    void CloseFile(std::unique_ptr<IRemoteStorageFile> file) override { file.reset(); }
    bool FileExists(const std::string& name) override;
    void Teardown() override {}
};

// The platform's cloud storage (null when it cannot be had).
std::unique_ptr<IRemoteStorage> CreateRemoteStorage();

}  // namespace QV
