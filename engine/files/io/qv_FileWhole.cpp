#include "engine/files/io/qv_FileWhole.h"

#include <sys/stat.h>

#include <cstdio>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/files/io/qv_TextFiles.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

constexpr std::size_t kCopyBlock = 1024;
constexpr std::size_t kCompareBlock = 4096;

}  // namespace

int qv_File_CopyRange(const char* source, const char* destination, std::uint32_t start, std::uint32_t length) {
    qvFileHandle* in = source ? qv_FOpen(source, "rb") : nullptr;
    if (!in) return 20;
    qvFileHandle* out = destination ? qv_FOpen(destination, "wb") : nullptr;
    if (!out) {
        qv_FClose(in);
        return 20;
    }
    const std::uint64_t size = in->size;
    int result = 0;
    void* block = nullptr;
    if (size < start || size < length || size < static_cast<std::uint64_t>(start) + length) {
        result = 21;
    } else if (!(block = qv_Mem_Alloc(kCopyBlock, 0))) {
        result = 14;
    } else {
        std::uint64_t left = length ? length : size - start;
        qv_FSeek(in, static_cast<std::int32_t>(start), SEEK_SET);
        while (left > 0) {
            const std::size_t piece = left < kCopyBlock ? static_cast<std::size_t>(left) : kCopyBlock;
            const std::size_t got = qv_FRead(in, block, piece, true);
            if (got == 0) break;
            qv_FWrite(out, block, got);
            left -= got;
        }
    }
    qv_Mem_Free(block);
    qv_FClose(in);
    qv_FClose(out);
    return result;
}

bool qv_File_Compare(const char* a, const char* b, bool quick) {
    if (qv_File_GetCrcByName(a) != qv_File_GetCrcByName(b)) return false;
    if (quick) return true;
    qvFileHandle* first = a ? qv_FOpen(a, "rb") : nullptr;
    qvFileHandle* second = b ? qv_FOpen(b, "rb") : nullptr;
    void* block_a = qv_Mem_Alloc(kCompareBlock, 0);
    void* block_b = qv_Mem_Alloc(kCompareBlock, 0);
    bool same = first && second && block_a && block_b && first->size == second->size;
    for (std::uint64_t left = same ? first->size : 0; same && left > 0;) {
        const std::size_t piece = left < kCompareBlock ? static_cast<std::size_t>(left) : kCompareBlock;
        same = qv_FRead(first, block_a, piece, false) == piece && qv_FRead(second, block_b, piece, false) == piece &&
               qv_Mem_Compare(block_a, block_b, piece) == 0;
        left -= piece;
    }
    qv_Mem_Free(block_a);
    qv_Mem_Free(block_b);
    if (first) qv_FClose(first);
    if (second) qv_FClose(second);
    return same;
}

bool qv_File_Replace(const char* from, const char* to) {
    if (!from || !to) return false;
    QV::ResolvedPath source;
    QV::ResolvedPath target;
    if (!qv_PathResolver_Resolve(from, QV::PathLeaf::Existing, source) ||
        !qv_PathResolver_Resolve(to, QV::PathLeaf::Create, target))
        return false;
    if (std::rename(source.native.c_str(), target.native.c_str()) != 0) return false;
    qv_PathResolver_EntryChanged(source.native);
    qv_PathResolver_EntryChanged(target.native);
    return true;
}

bool qv_File_MakeWritable(const char* path) {
    QV::ResolvedPath resolved;
    if (!path || !qv_PathResolver_Resolve(path, QV::PathLeaf::Existing, resolved)) return false;
    struct stat st {};
    if (::stat(resolved.native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::chmod(resolved.native.c_str(), st.st_mode | S_IWUSR) == 0;
}
