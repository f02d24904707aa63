// Fuzzes the content index's readers of mounted sources with arbitrary bytes: taken as a texture's atlas
// table (mounted straight and under a target folder) and as a whole ZAD image (mounted straight, then
// from its source folder "a" into the target "t"). Every mounted file is then searched for, resolved and
// opened through its mount, and read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/system/memory/qv_Memory.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

void QvFuzzMountPutU16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

std::vector<std::string> QvFuzzMountSeeds() {
    std::string atlas("\0\0\x01\0", 4);
    for (const char* name : {"ui/icons/a.png", "b.png"}) {
        atlas += name;
        atlas += '\0';
        for (unsigned v : {1u, 2u, 3u, 4u}) QvFuzzMountPutU16(atlas, v);
    }
    return {atlas, std::string("\0\0\x05\0x.png\0", 10), std::string("PK\x05\x06", 4) + std::string(18, '\0')};
}

// Searches the tree, resolves and reads every file found.
void QvFuzzMountReadAll(QV::ContentSource& source) {
    QV::CSearchResults results;
    QV::QueryContext keep;
    source.Search("", "*.*", true, results, &keep);
    static std::vector<char> buffer(1 << 16);
    for (std::size_t i = 0; i < results.GetCount() && i < 64; ++i) {
        const char* path = results.GetItem(i).name.CStr();
        QV::ContentNode* node = source.FindPath(path, nullptr, nullptr);
        if (!node || node->IsFolder()) continue;
        if (qvFileHandle* file = source.OpenFile(path, "rb", node)) {
            qv_FRead(file, buffer.data(), buffer.size(), false);
            qv_FClose(file);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzMountSeeds());
    qv_File_Init();
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QV::ContentSource source;
    source.Setup();
    QV::CINodeTree& tree = *source.GetCurrentTree();
    tree.MountAtlasBlob(data, size, "fuzz.TDX", nullptr, nullptr, 1, nullptr);
    tree.MountAtlasBlob(data, size, "fuzz2.TDX", "ui", "t", 2, nullptr);
    void* image = qv_Mem_Alloc(size ? size : 1, 0);
    if (image) {
        std::memcpy(image, data, size);
        tree.MountZadFromMemory("fuzz.zad", image, size, nullptr, nullptr, 3, false, nullptr);
        tree.MountZad("fuzz.zad", "a", "t", 4, nullptr);
    }
    QvFuzzMountReadAll(source);
    qv_ZipMemoryArchives_Clear();
    return 0;
}
