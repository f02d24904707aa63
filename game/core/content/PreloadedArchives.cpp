/*
 * Loads archives whole into one preallocated area and mounts each from memory, handing the space
 * out and back strictly as a stack. Push reads the file at the used offset, gives it a content
 * tree of its own and then advances the offset; Pop undoes this for the newest entry. Both finish
 * by rebuilding the merged tree from the entries that remain. The offset, the entry list and the
 * merged tree therefore have to change together.
 */
#include "game/core/content/PreloadedArchives.h"

#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/ContentFolders.h"
#include "game/core/content/CContent.h"

namespace {

// Works because the alignment is a power of two: 100 + 63 = 163, and clearing the low six bits
// gives 128. Sizes of 0 and 64 stay as they are.
std::size_t RoundUpToImageAlignment(std::size_t size) {
    return (size + PreloadedArchives::kImageAlignment - 1) & ~(PreloadedArchives::kImageAlignment - 1);
}

}  // namespace

PreloadedArchives::PreloadedArchives(std::size_t capacity)
    : m_tree(qv_Content_NewContentTree()),
      m_area(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)),
      m_capacity(capacity) {}

// The entries go first, while the area their trees read from still exists; the members are
// destroyed only after this body.
PreloadedArchives::~PreloadedArchives() {
    while (!m_entries.empty()) Pop();
    qv_Content_DeleteContentTree(m_tree);
}

void PreloadedArchives::Push(const char* name, std::int32_t order) {
    const std::string path = Content_ArchivePath(name);
    if (path.empty()) return;
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    if (!file) return;
    const std::uint64_t size = qv_FSize(file);
    const std::size_t free = m_capacity - m_used;
    // The raw size is compared first, in 64 bits, so the narrowing cast and the rounding see only
    // a size that fits. The second test counts the padding: with 100 bytes free, a 90-byte file
    // needs 128 and is refused. This keeps m_used within the capacity.
    if (size > free || RoundUpToImageAlignment(static_cast<std::size_t>(size)) > free) {
        qv_Log("preload area full: %s needs %u bytes, %u free", path.c_str(), static_cast<unsigned>(size),
               static_cast<unsigned>(free));
        qv_FClose(file);
        return;
    }
    std::uint8_t* image = m_area.get() + m_used;
    const std::size_t read = qv_FRead(file, image, static_cast<std::size_t>(size), false);
    qv_FClose(file);
    // m_used has not moved yet, so the next push simply overwrites the partial image.
    if (read != size) {
        qv_Log("preload: %s gave %zu of its %llu bytes; not mounted", path.c_str(), read,
               static_cast<unsigned long long>(size));
        return;
    }

    auto entry = std::make_unique<Entry>();
    entry->name = name;
    entry->image = image;
    entry->size = static_cast<std::size_t>(size);
    entry->tree = qv_Content_NewContentTree();
    if (entry->tree) {
        // Frozen: the image lives in the area, so the tree must not be rebuilt from the disk.
        entry->tree->SetFrozen(true);
        const int error = entry->tree->AddArchiveFromMemory(path.c_str(), image, entry->size, kQvContentFolder,
                                                            nullptr, static_cast<std::uint32_t>(order),
                                                            /*notOwned=*/true, nullptr);
        if (error != 0) qv_Log("preload: %s could not be mounted (error %d)", path.c_str(), error);
    }
    // Kept even when the mount failed, so that the race's pops still mirror its pushes.
    m_used += RoundUpToImageAlignment(entry->size);
    m_entries.push_back(std::move(entry));
    RebuildTree();
}

void PreloadedArchives::Pop() {
    if (m_entries.empty()) {
        qv_Log("preload: pop without a preloaded archive ignored");
        return;
    }
    // An Entry does not release its tree by itself, hence the explicit delete below. With images
    // of 100 and 200 bytes, m_used is 128 + 256 = 384, and popping the second brings it back to
    // 128.
    std::unique_ptr<Entry> entry = std::move(m_entries.back());
    m_entries.pop_back();
    const std::size_t taken = RoundUpToImageAlignment(entry->size);
    QV_ASSERT(taken <= m_used);
    m_used -= taken;
    qv_Content_DeleteContentTree(entry->tree);
    RebuildTree();
}

// Starts again from an empty tree, so a popped archive's content disappears and whatever it had
// overridden shows again. Entries without a tree are passed over.
void PreloadedArchives::RebuildTree() {
    if (!m_tree) return;
    m_tree->Clear();
    for (const std::unique_ptr<Entry>& entry : m_entries) {
        if (entry->tree) m_tree->MergeFrom(entry->tree);
    }
}

// A null stack is accepted because the registry has one only in preload mode.
void PreloadedArchives_Push(PreloadedArchives* stack, const char* name, std::int32_t order) {
    if (stack) stack->Push(name, order);
}

void PreloadedArchives_Pop(PreloadedArchives* stack) {
    if (stack) stack->Pop();
}
