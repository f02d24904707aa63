// QV::DirectoryWatch: live change notification for a mounted loose content folder.
//
// The folder is watched with inotify (one watch per sub-folder when the subtree is watched). Events are
// turned into change records in the layout the content system parses, one buffer of 4096 bytes being
// filled while the other is parsed:
//
//   offset  size  field
//   0       4     offset of the next record (0 for the last)
//   4       4     action: 1 added, 2 removed, 3 modified, 4 renamed (old name), 5 renamed (new name)
//   8       4     name length in bytes
//   12      n     name, UTF-16LE, relative to the watched folder, not terminated (records 4-aligned)
//
//   inotify:  IN_CREATE -> 1, IN_DELETE -> 2, IN_CLOSE_WRITE -> 3, IN_MOVED_FROM -> 4, IN_MOVED_TO -> 5
//
// Processing a buffer adds or removes the files in the main content tree and tells the listeners
// registered for each file's disk path: kinds 0 added, 1 removed, 2 modified, 3 old name, 4 new name.
// A record of another action, or events lost because a buffer filled up, make processing report false
// so that the content system rebuilds its trees from their mounts.
//
// Threads: no thread of its own. Polling may come from any thread that looks content up (under the
// content lock held shared), so the event read and the buffer being filled are guarded by a mutex;
// processing runs under the content lock held exclusively.
#pragma once

#include "engine/system/locks/qv_Mutex.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QV {

class CINodeTree;
struct ContentMount;

// Told of changes to one disk path.
class DirectoryWatchListener {
public:
    virtual ~DirectoryWatchListener() = default;
    // kind: 0 added, 1 removed, 2 modified, 3 old name of a renamed file, 4 its new name.
    virtual void OnFileChanged(const char* diskPath, int kind) = 0;
};

class DirectoryWatch {
public:
    static constexpr std::size_t kBufferBytes = 4096;

    // Starts watching diskFolder (the folder's files appear under alias in the content tree); without
    // a usable folder the watch stays inactive and never reports changes.
    DirectoryWatch(const std::string& diskFolder, const std::string& alias, bool subtree);
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    bool IsActive() const { return m_fd >= 0; }
    // Reads pending events without waiting; true when change records are waiting to be processed. (The
    // completion test, IsCompleted, and an uncached Poll are both this: the records
    // read stay waiting until Process takes them, so the answer holds until then without a cache.)
    bool IsReadComplete();
    // Swaps buffers and applies the records of the filled one to tree, repeating while more are ready.
    // False when a record had an unknown action or events were lost.
    bool Process(CINodeTree& tree);
    // Applies one buffer of change records (the parse step, usable on its own).
    bool ProcessBuffer(const unsigned char* records, std::size_t size, CINodeTree& tree);

    // 30 when that listener is registered for that path already, else 0.
    int AddListener(const std::string& diskPath, DirectoryWatchListener* listener);
    int RemoveListener(const std::string& diskPath, DirectoryWatchListener* listener);
    // (Notify) Every listener registered for exactly that path, in map order.
    void NotifyListeners(const std::string& diskPath, int kind);
    void Close();

    // The mount whose files the watched folder holds (added files are attributed to it).
    void SetMount(ContentMount* mount) { m_mount = mount; }
    const std::string& GetAlias() const { return m_alias; }
    const std::string& GetDiskFolder() const { return m_diskFolder; }

    // Appends one change record to a buffer in the layout above; false when it does not fit.
    static bool AppendRecord(std::vector<unsigned char>& buffer, std::uint32_t action, const std::string& name);

private:
    // Watches a folder (and, with the subtree, its sub-folders); announceFiles records the files found
    // as added.
    void AddWatch(const std::string& nativeFolder, const std::string& relative, bool announceFiles);
    void ReadEvents();

    std::string m_diskFolder;  // ends with "\"
    std::string m_alias;       // ends with "\" (empty for the root)
    bool m_subtree;
    ContentMount* m_mount = nullptr;
    int m_fd = -1;
    std::map<int, std::string> m_watches;  // inotify watch -> folder relative to the watched one ("" or "sub\")
    std::string m_nativeFolder;

    qvMutex m_mutex;  // guards the buffer being filled, the lost flag and the fd reads
    std::vector<unsigned char> m_filling;
    bool m_lost = false;
    std::multimap<std::string, DirectoryWatchListener*> m_listeners;
};

}  // namespace QV
