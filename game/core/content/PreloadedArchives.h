// PreloadedArchives: the stack of archives read into one large memory area while a race loads.
//
// A race pushes its archives ("models", "lev_<level>", "vehicle_<car>"...) one after another; each is read
// whole into the area at the used offset (advanced by its size rounded up to 64 bytes) and mounted from
// there into a content tree of its own under "Data_Core\Content". The stack's own tree merges the entry
// trees in push order, so a later archive wins a tie. Pops mirror pushes: the area is a stack.
//
//   area: [ entry 0 | pad ][ entry 1 | pad ] ... used ...        free ...        capacity
//
// An archive that does not fit in what is left of the area is refused with a logged line and nothing is
// mounted; an archive that does not open is skipped.
//
// Threads: the start-up loader thread or the main thread, never both at once; the content system's own
// locks guard the mounts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {
class IContentTree;
}

class PreloadedArchives {
public:
    // 480 MiB: what a race's archives need at most.
    static constexpr std::size_t kDefaultCapacity = 503316480;
    // Images start on this boundary.
    static constexpr std::size_t kImageAlignment = 64;

    struct Entry {
        QV::IContentTree* tree = nullptr;  // owned; released through the content system
        std::string name;                   // the name as pushed
        std::uint8_t* image = nullptr;      // inside the area
        std::size_t size = 0;
    };

    // Reserves the area (its pages are only touched as archives are read in).
    explicit PreloadedArchives(std::size_t capacity = kDefaultCapacity);
    ~PreloadedArchives();
    PreloadedArchives(const PreloadedArchives&) = delete;
    PreloadedArchives& operator=(const PreloadedArchives&) = delete;

    // Reads the archive of name (Content_ArchivePath) into the area and mounts it with order.
    void Push(const char* name, std::int32_t order);
    // Unmounts and releases the last archive pushed; logged and ignored when the stack is empty.
    void Pop();

    std::size_t GetUsed() const { return m_used; }
    std::size_t GetCapacity() const { return m_capacity; }
    const std::vector<std::unique_ptr<Entry>>& GetEntries() const { return m_entries; }
    // The tree that holds every pushed archive (null when the content system had none to give).
    QV::IContentTree* GetTree() const { return m_tree; }

private:
    void RebuildTree();

    QV::IContentTree* m_tree = nullptr;  // owned
    std::unique_ptr<std::uint8_t[]> m_area;
    std::size_t m_capacity;
    std::size_t m_used = 0;
    std::vector<std::unique_ptr<Entry>> m_entries;
};

// The free forms that race loading calls.
void PreloadedArchives_Push(PreloadedArchives* stack, const char* name, std::int32_t order);
void PreloadedArchives_Pop(PreloadedArchives* stack);
