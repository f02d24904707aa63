// Shared by the tests of profile storage and the profile life cycle: the application as the profile code
// sees it (session log, options, automated runs, the manager), a cloud storage kept in memory, a storage
// whose cloud is that one, and a fixture whose documents folder is a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/services/qv_RemoteStorage.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CStorage.h"
#include "profile_test_support.h"
#include "support/private_documents.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"

namespace qv_profile_test {

// Stands in for the running game. Its state is public so that a test can set `automated` or
// `manager` before it calls the profile code, and read `sessionLog` and `saves` afterwards.
class ProfileApplication : public IGameApplication {
public:
    // A null text is logged as an empty line, because building a std::string from a null pointer
    // is undefined. The flags are dropped, so tests see the wording alone.
    void SessionLog(const char* text, bool, bool) override { sessionLog.push_back(text ? text : ""); }
    CConfig* GetConfig() override { return &config; }
    bool IsBenchmarking() const override { return false; }
    bool IsAutomatedRun() const override { return automated; }
    bool SaveSettings() override {
        // Counted before anything can fail, so `saves` is the number of requests, not of
        // successes. Without a manager, or without an active profile at index 0, the answer is
        // false.
        ++saves;
        PlayerProfile::CProfile* profile = manager ? manager->FindActiveProfile(0) : nullptr;
        return profile && profile->Save();
    }
    void PostMessage(int) override {}
    CContent* GetContent() override { return content; }
    CZorvProperties* GetSettings() override { return &settings; }
    PlayerProfile::CManager* GetProfileManager() override { return manager; }

    // The session log's lines joined, one a line.
    std::string Log() const {
        std::string text;
        // The last line gets its line break too: one logged "a" gives "a\n", so a comparison with
        // the whole log has to end in "\n".
        for (const std::string& line : sessionLog) text += line + "\n";
        return text;
    }

    CConfig config;
    CZorvProperties settings;
    // This pointer and `manager` are borrowed: the test that sets them keeps the objects alive.
    CContent* content = nullptr;
    PlayerProfile::CManager* manager = nullptr;
    bool automated = false;
    int saves = 0;
    std::vector<std::string> sessionLog;
};

// A cloud that keeps its files in memory, by their names without the leading "\" (as the platform does).
class MemoryCloud : public QV::IRemoteStorage {
public:
    // The cloud's contents and its switches, held apart from the cloud object because the storage
    // makes and owns that object itself. A test fills and inspects this struct from outside, and
    // it has to outlive every cloud made over it.
    struct Files {
        std::map<std::string, std::string> bytes;
        bool available = true;
        int setupResult = 0;
        bool failReads = false;
        bool failWrites = false;
        int reads = 0;
        int writes = 0;
    };

    explicit MemoryCloud(Files& files) : m_files(files) {}
    int Setup() override { return m_files.setupResult; }
    void Poll() override {}
    bool IsAvailable() override { return m_files.available; }
    std::vector<QV::RemoteStorageEntry> ListFiles() override {
        std::vector<QV::RemoteStorageEntry> entries;
        for (const auto& [name, bytes] : m_files.bytes) entries.push_back({name, static_cast<std::uint32_t>(bytes.size())});
        return entries;
    }
    // Opening succeeds even for a name that is not stored. Reading such a handle fails, its size
    // is 0, and writing through it creates the file.
    std::unique_ptr<QV::IRemoteStorageFile> OpenFile(const std::string& name) override {
        return std::make_unique<File>(m_files, name);
    }
    // The handle is passed by value and so is destroyed here. There is nothing to flush, since
    // Write stores its bytes at once.
    void CloseFile(std::unique_ptr<QV::IRemoteStorageFile>) override {}
    bool FileExists(const std::string& name) override { return m_files.bytes.count(Plain(name)) != 0; }
    void Teardown() override {}

    // Removes all leading backslashes, so "\PK1.lua" and "PK1.lua" reach the same entry.
    static std::string Plain(std::string name) {
        while (!name.empty() && name[0] == '\\') name.erase(0, 1);
        return name;
    }

private:
    // Keeps the name rather than a map iterator and looks the entry up on each call, so changes a
    // test makes after the opening are seen.
    class File : public QV::IRemoteStorageFile {
    public:
        File(Files& files, const std::string& name) : m_files(files), m_name(Plain(name)) {}
        int Read(void* buffer, std::uint32_t size) override {
            ++m_files.reads;
            const auto found = m_files.bytes.find(m_name);
            // The size asked for must equal the stored size exactly: asking for 10 bytes of a
            // 12-byte file fails and leaves the buffer untouched.
            if (m_files.failReads || found == m_files.bytes.end() || found->second.size() != size) return 1;
            std::copy(found->second.begin(), found->second.end(), static_cast<char*>(buffer));
            return 0;
        }
        int Write(const void* data, std::uint32_t size) override {
            // Failed attempts count as well, so a count of 0 means that no write was even tried.
            ++m_files.writes;
            if (m_files.failWrites) return 1;
            m_files.bytes[m_name].assign(static_cast<const char*>(data), size);
            return 0;
        }
        int GetName(std::string& out) override {
            out = m_name;
            return 0;
        }
        int GetSize(std::uint32_t& out) override {
            // A missing file reports size 0 with success, the same as an empty one; FileExists
            // tells them apart.
            const auto found = m_files.bytes.find(m_name);
            out = found == m_files.bytes.end() ? 0 : static_cast<std::uint32_t>(found->second.size());
            return 0;
        }

    private:
        Files& m_files;
        std::string m_name;
    };

    Files& m_files;
};

// A storage whose platform cloud is the memory cloud (a plain local storage without it).
class CloudStorage : public Wrakk::CStorage {
public:
    explicit CloudStorage(MemoryCloud::Files* files) : m_files(files) {}

protected:
    // Each call gives a new cloud over the same files, so what one storage saved is there for the
    // next.
    std::unique_ptr<QV::IRemoteStorage> MakeRemoteStorage() override {
        return m_files ? std::make_unique<MemoryCloud>(*m_files) : nullptr;
    }

private:
    MemoryCloud::Files* m_files;
};

// Each test: the fixed clock and region, a fresh documents folder, the application installed.
class StorageTest : public ProfileTest {
protected:
    void SetUp() override {
        ProfileTest::SetUp();
        const char* previous = std::getenv("XDG_DOCUMENTS_DIR");
        // Copied at once, because the setenv below may invalidate the text that getenv points to.
        m_previousDocuments = previous ? previous : "";
        ::setenv("XDG_DOCUMENTS_DIR", documents.Path().c_str(), 1);
        IGameApplication::SetInstance(&application);
    }
    void TearDown() override {
        // Taken out first, so that no code reaches the application after the fixture has destroyed
        // it.
        IGameApplication::SetInstance(nullptr);
        ::setenv("XDG_DOCUMENTS_DIR", m_previousDocuments.c_str(), 1);
        ProfileTest::TearDown();
    }

    std::string SaveFolder() const { return documents.Path() + "/Wrakkmonger Deep Havoc/savegames"; }
    std::string LocalFile(const std::string& key) const { return SaveFolder() + "/" + key + ".lua"; }

    // As a member it exists before SetUp needs its path and is destroyed after TearDown has run.
    qv_test::TempFolder documents{"qv_profile_documents"};
    ProfileApplication application;

private:
    std::string m_previousDocuments;
};

}  // namespace qv_profile_test
