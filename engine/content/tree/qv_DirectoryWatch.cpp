// The directory watch: inotify events as change records, and their processing into the content tree.
#include "engine/content/tree/qv_DirectoryWatch.h"

#include "engine/content/tree/qv_ContentDisk.h"
#include "engine/files/io/qv_FileTime.h"
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// Turns inotify events into packed change records and replays those records on the content tree.
// The constructor resolves the folder and registers its watches; m_watches then maps an event's
// watch descriptor back to a relative folder. ReadEvents drains the descriptor into m_filling, and
// both the poll (IsReadComplete) and Process call it with m_mutex held. Process swaps the filled
// buffer out under that mutex and parses it after releasing it, so polls can go on filling
// meanwhile. Whatever could not be recorded sets m_lost, which ends up as a false result from
// Process.
constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO;

// "a/b" becomes "a\b\", so a relative name can be appended directly. Empty text stays empty, which
// keeps an empty alias meaning the root.
std::string WithTrailingBackslash(std::string text) {
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    if (!text.empty() && text.back() != '\\') text += '\\';
    return text;
}

// Now, as a file time (100 ns since 1601, UTC).
std::uint64_t NowFileTime() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    // The system clock counts from 1970; the constant is the distance from 1601 to 1970 in 100 ns
    // ticks (11644473600 s times 10^7).
    return 116444736000000000ull + static_cast<std::uint64_t>(ticks);
}

}  // namespace

namespace QV {

// Each early return leaves m_fd at -1, the state in which IsReadComplete answers false and Process
// reads no events.
DirectoryWatch::DirectoryWatch(const std::string& diskFolder, const std::string& alias, bool subtree)
    : m_diskFolder(WithTrailingBackslash(diskFolder)), m_alias(WithTrailingBackslash(alias)), m_subtree(subtree) {
    // An alias given as "/" or "\" means the root; cleared, it makes a content path the bare
    // relative name, without a leading backslash.
    if (m_alias == "\\") m_alias.clear();
    ResolvedPath resolved;
    if (!qv_PathResolver_Resolve(m_diskFolder.c_str(), PathLeaf::Existing, resolved)) return;
    m_nativeFolder = resolved.native;
    // ReadEvents reads until nothing is left, so a blocking descriptor would stall it there with
    // m_mutex held.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        qv_Log("DirectoryWatch: cannot watch \"%s\": %s", m_nativeFolder.c_str(), std::strerror(errno));
        return;
    }
    // Files already in the folder are not announced; records start with changes made after this.
    AddWatch(m_nativeFolder, "", false);
    if (m_watches.empty()) Close();  // the folder itself could not be watched: stay inactive
}

DirectoryWatch::~DirectoryWatch() { Close(); }

// The watch is registered before the folder is listed: a file arriving in between is then seen by
// the listing, by an event, or by both, but does not slip through.
void DirectoryWatch::AddWatch(const std::string& nativeFolder, const std::string& relative, bool announceFiles) {
    const int wd = ::inotify_add_watch(m_fd, nativeFolder.c_str(), kWatchMask);
    if (wd < 0) {
        // ENOSPC: the per-user watch limit; changes below this folder go unseen (logged once per folder).
        qv_Log("DirectoryWatch: cannot watch \"%s\": %s", nativeFolder.c_str(), std::strerror(errno));
        return;
    }
    // inotify returns the existing descriptor for a folder it already watches, so this may replace
    // a relative name instead of adding an entry.
    m_watches[wd] = relative;
    if (!m_subtree && !announceFiles) return;
    DIR* dir = ::opendir(nativeFolder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir)) {
        // Skips "." and "..", which would make the recursion endless, and with them any name that
        // starts with a dot.
        if (entry->d_name[0] == '.') continue;
        const std::string child = nativeFolder + "/" + entry->d_name;
        struct stat st {};
        // An entry that vanished since it was listed is passed over.
        if (::stat(child.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (m_subtree) AddWatch(child, relative + entry->d_name + "\\", announceFiles);
        } else if (announceFiles && !AppendRecord(m_filling, 1, relative + entry->d_name)) {
            m_lost = true;
        }
    }
    ::closedir(dir);
}

// Taking the mutex keeps the descriptor from being closed during a read. A second call does
// nothing more, and records already in m_filling stay there for Process.
void DirectoryWatch::Close() {
    qvLockGuard guard(m_mutex);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_watches.clear();
}

bool DirectoryWatch::AppendRecord(std::vector<unsigned char>& buffer, std::uint32_t action, const std::string& name) {
    // Names are written as UTF-16 code units of their bytes (the data's names are ASCII).
    const std::size_t nameBytes = name.size() * 2;
    // Rounds up to a multiple of 4: "a.txt" has 10 name bytes, and 12 + 10 + 3 = 25 is masked down
    // to 24.
    const std::size_t recordBytes = (12 + nameBytes + 3) & ~std::size_t{3};
    // Refused before anything is written, so the existing chain stays intact.
    if (buffer.size() + recordBytes > kBufferBytes) return false;
    // Link the previous record to this one: walk the chain to its last record.
    if (!buffer.empty()) {
        QV::ByteCursor chain(buffer.data(), buffer.size());
        std::size_t at = 0;
        // With two 24-byte records the walk goes from 0 to 24 and stops at the zero link there;
        // that link then becomes 48 - 24 = 24, the start of the new record.
        for (std::uint32_t next = chain.U32At(0); next != 0; next = chain.U32At(at)) at += next;
        QV_ASSERT_MSG(chain.Ok() && buffer.size() - at >= 12, "the record chain leads out of its buffer");
        QV::LittleEndian::WriteU32(buffer.data() + at, static_cast<std::uint32_t>(buffer.size() - at));
    }
    const std::size_t end = buffer.size() + recordBytes;
    QV::ByteWriter<std::vector<unsigned char>> out(buffer);
    out.U32(0);  // the last record links nowhere
    out.U32(action);
    out.U32(static_cast<std::uint32_t>(nameBytes));
    // The cast prevents sign extension: byte 0xE9 goes out as 0x00E9 and reads back unchanged,
    // whereas 0xFFE9 would come back from ProcessBuffer as 0xA4.
    for (const char c : name) out.U16(static_cast<unsigned char>(c));
    // Pads to the 4-byte boundary; a 5-character name has 22 bytes written and gets two zeros.
    buffer.resize(end, 0);
    return true;
}

void DirectoryWatch::ReadEvents() {
    alignas(struct inotify_event) char events[8192];
    for (;;) {
        const ssize_t got = ::read(m_fd, events, sizeof(events));
        // A drained queue ends here too, since a non-blocking read then fails instead of waiting.
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
            // Advances before any continue below, so a skipped event cannot be visited again. len
            // covers the name with its padding.
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // The kernel dropped events, and nothing tells which, so this can only be passed
                // on as a loss.
                m_lost = true;
                continue;
            }
            auto folder = m_watches.find(event->wd);
            // Events about the watched folder itself carry no name (len 0), so there is no entry
            // to record.
            if (folder == m_watches.end() || event->len == 0) continue;
            const std::string name = folder->second + event->name;
            // The file layer's cached listing of that folder is stale now.
            std::string native = m_nativeFolder;
            if (!folder->second.empty()) {
                std::string relative = folder->second;
                for (char& c : relative) {
                    if (c == '\\') c = '/';
                }
                native += "/" + relative;
            }
            qv_PathResolver_FolderChanged(native);
            if (event->mask & IN_ISDIR) {
                // Files may land in a new folder before its watch exists: announce what it holds already.
                if (m_subtree && (event->mask & (IN_CREATE | IN_MOVED_TO))) AddWatch(native + "/" + event->name, name + "\\", true);
                continue;
            }
            // A newly written file normally yields two records: 1 when it is created and 3 when
            // its writer closes it.
            std::uint32_t action = 0;
            if (event->mask & IN_CREATE) action = 1;
            if (event->mask & IN_DELETE) action = 2;
            if (event->mask & IN_CLOSE_WRITE) action = 3;
            if (event->mask & IN_MOVED_FROM) action = 4;
            if (event->mask & IN_MOVED_TO) action = 5;
            if (action && !AppendRecord(m_filling, action, name)) m_lost = true;
        }
    }
}

bool DirectoryWatch::IsReadComplete() {
    qvLockGuard guard(m_mutex);
    if (m_fd < 0) return false;
    ReadEvents();
    // A loss without any record also counts as complete, so that Process runs and can report it.
    return !m_filling.empty() || m_lost;
}

bool DirectoryWatch::Process(CINodeTree& tree) {
    bool allKnown = true;
    for (;;) {
        std::vector<unsigned char> records;
        bool lost = false;
        {
            qvLockGuard guard(m_mutex);
            // Picks up events that arrived since the last poll, so the swap takes the latest
            // state.
            if (m_fd >= 0) ReadEvents();
            records.swap(m_filling);
            lost = m_lost;
            m_lost = false;
        }
        // The loop ends when a pass finds neither records nor a loss; a failed buffer does not
        // stop it, it only turns the final result false.
        if (records.empty() && !lost) break;
        if (!ProcessBuffer(records.data(), records.size(), tree)) allKnown = false;
        if (lost) allKnown = false;
    }
    return allKnown;
}

// Malformed lengths or links end the parse with false, but records before that point have already
// been applied.
bool DirectoryWatch::ProcessBuffer(const unsigned char* records, std::size_t size, CINodeTree& tree) {
    bool allKnown = true;
    QV::ByteCursor cursor(records, size);
    std::size_t at = 0;
    while (at + 12 <= size) {
        cursor.Seek(at);
        const std::uint32_t next = cursor.U32();
        const std::uint32_t action = cursor.U32();
        const std::uint32_t nameBytes = cursor.U32();
        if (nameBytes > cursor.Left()) return false;
        std::string name;
        for (std::uint32_t i = 0; i + 2 <= nameBytes; i += 2) {
            const unsigned unit = cursor.U16();
            // Units above 255 do not fit the byte string and are replaced by the byte 0xA4.
            name += unit < 256 ? static_cast<char>(unit) : static_cast<char>(0xA4);
        }
        for (char& c : name) {
            if (c == '/') c = '\\';
        }
        const std::string contentPath = m_alias + name;
        const std::string diskPath = m_diskFolder + name;
        switch (action) {
            case 1:
            case 5: {
                std::uint64_t time = qv_File_GetModifiedTime(diskPath.c_str());
                // A time of 0 means none was obtained, for instance because the file is gone again
                // by now; the entry is then stamped with the present.
                if (time == 0) time = NowFileTime();
                tree.AddLooseFile(contentPath.c_str(), time, m_mount);
                // Listener kinds are the action minus one: 1 gives 0 and 5 gives 4 here, 2 gives 1
                // and 4 gives 3 below.
                NotifyListeners(diskPath, action == 1 ? 0 : 4);
                break;
            }
            case 2:
            case 4:
                tree.Remove(contentPath.c_str());
                NotifyListeners(diskPath, action == 2 ? 1 : 3);
                break;
            // A content change leaves the tree entry, including its stored time, as it is; only
            // listeners hear of it.
            case 3:
                NotifyListeners(diskPath, 2);
                break;
            default:
                // An unknown action spoils the result but not the parse: the records after it are
                // still applied.
                allKnown = false;
                break;
        }
        if (next == 0) break;
        // A link under 12 would point back into this record's own header, and one past the end
        // would leave the buffer. A link equal to the remaining size is accepted and simply ends
        // the loop.
        if (next < 12 || next > size - at) return false;
        at += next;
    }
    return allKnown;
}

// Paths are matched as exact strings against disk folder plus relative name, so they must be given
// with backslashes and in the same case. One listener may be registered for several paths.
int DirectoryWatch::AddListener(const std::string& diskPath, DirectoryWatchListener* listener) {
    auto range = m_listeners.equal_range(diskPath);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == listener) return 30;
    }
    m_listeners.emplace(diskPath, listener);
    return 0;
}

// Returns 0 whether or not a registration was found.
int DirectoryWatch::RemoveListener(const std::string& diskPath, DirectoryWatchListener* listener) {
    auto range = m_listeners.equal_range(diskPath);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == listener) {
            m_listeners.erase(it);
            break;
        }
    }
    return 0;
}

void DirectoryWatch::NotifyListeners(const std::string& diskPath, int kind) {
    auto range = m_listeners.equal_range(diskPath);
    for (auto it = range.first; it != range.second; ++it) it->second->OnFileChanged(diskPath.c_str(), kind);
}

}  // namespace QV
