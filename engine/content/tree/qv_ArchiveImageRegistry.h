// QV::ArchiveImageRegistry: the content source's archives held wholly in memory, and the archive entries it
// opens as file objects for the file layer.
//
// The images themselves live in the archive reader's process-wide map (qv_ZipMemoryArchives.h) and the
// current archive in its one-archive cache (qv_ZipArchiveCache.h): the reader must find both without
// reaching up into content. This record is the content source's side of them: registering an image under
// the current archive's name reopens that archive from the image, and clearing forgets every image and
// closes the current archive. The entry operations are what the content callbacks hand archive entries to.
//
// Names of images are compared byte by byte; the current archive's name without regard to case.
// Threads: changed under the content system's exclusive lock; entry file objects belong to the thread that
// opened them.
#pragma once

#include "engine/files/io/qv_FileHandle.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"

#include <cstddef>
#include <cstdint>

namespace QV {

struct ContentNode;

class ArchiveImageRegistry {
public:
    ArchiveImageRegistry() = default;
    // Forgets every image, as Clear does.
    ~ArchiveImageRegistry();
    ArchiveImageRegistry(const ArchiveImageRegistry&) = delete;
    ArchiveImageRegistry& operator=(const ArchiveImageRegistry&) = delete;

    // Stores the image under name, replacing (and freeing, unless not owned) an earlier one; when name is the
    // current archive's, the current archive is reopened from the new image. False for a null name or data.
    bool RegisterImage(const char* name, void* data, std::size_t size, bool notOwned);
    // Reads the file named name through the file layer and registers it as an owned image.
    bool RegisterImageFromFile(const char* name);
    // Frees the image (unless not owned) and drops its record; nothing when name has none.
    void ForgetImage(const char* name);
    // Copies the image record of name out; false when there is none.
    bool FindImage(const char* name, qvZipMemoryArchive* out) const;
    // The current archive's open file when it is the archive the node's data lie in; null otherwise.
    qvFileHandle* GetArchiveImage(const ContentNode* node) const;
    // Frees every image (unless not owned), closes the current archive and forgets its name.
    void Clear();

    // Opens the node's entry (its data node for a multi-source entry) as a file object: from the image when
    // its archive is registered, else from the archive file; '@' in the mode opens it for direct requests.
    // Null when the archive cannot be opened.
    static qvFileHandle* OpenEntry(const ContentNode* node, const char* mode);
    static int CloseEntry(qvFileHandle* file);
    // Whole elements read; 0 for a null buffer or file, a zero size or count, or a closed object.
    static std::size_t ReadEntry(void* buffer, std::size_t size, std::size_t count, qvFileHandle* file);
    // origin 0 from the start, 1 from the position, 2 from the end; 0.
    static int SeekEntry(qvFileHandle* file, std::int32_t offset, int origin);
    static std::uint32_t TellEntry(qvFileHandle* file);
    static void RewindEntry(qvFileHandle* file);
};

}  // namespace QV
