// Loading, releasing and describing the occlusion tome, and the object keys.
#include "engine/graphics/render/occlusion/qv_UmbraTome.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "platform/occlusion/qvOcc_Tome.h"

namespace {

constexpr const char* kTomeExtensions[] = {"tome", ""};
constexpr const char* kDashes = "--------------------------------------";  // 38
constexpr float kKeyEpsilon = 1.1920929e-7f;
constexpr std::size_t kTraceChars = 512;
constexpr std::size_t kLogChars = 512;

// Indexed by the kit's status value, so the order of the entries must not change.
const char* const kStatusTexts[] = {
    "STATUS_OK             The Tome is ok",
    "STATUS_UNINITIALIZED  The Tome has not been initialized, returned for a NULL pointer",
    "STATUS_CORRUPT        The Tome data doesn't look like Tome data",
    "STATUS_OLDER_VERSION  The Tome is of an older version than the code, a version update operation is needed",
    "STATUS_NEWER_VERSION  The Tome is of a newer version than the code, the runtime code needs updating",
    "STATUS_BAD_ENDIAN     The Tome data is in wrong endianness",
    "STATUS_BAD_ALIGN      The tome data start is not 16-byte aligned",
    "STATUS_OUT_OF_MEMORY  The buffer provided does not contain all of the Tome data",
};

// Used as format strings: each must hold exactly one %d, which takes the section's size. Section n
// uses entry n - 1.
const char* const kSectionLines[] = {
    "PORTAL_DATA_SIZE        %8d bytes", "VIEWTREE_SIZE           %8d bytes", "ACCURATE_LOCATION_SIZE  %8d bytes",
    "PORTAL_GEOMETRY_SIZE    %8d bytes", "OBJECT_DATA_SIZE        %8d bytes", "TILE_COMMON_DATA_SIZE   %8d bytes",
    "CLUSTER_GRAPH_DATA_SIZE %8d bytes", "MATCHING_DATA_SIZE      %8d bytes",
};

// The lock covers sink and user as a pair, so a line cannot reach a new sink with the old user
// pointer.
struct TraceSink {
    std::mutex lock;
    qvVisibilityTraceSink sink = nullptr;
    void* user = nullptr;
};
// The static inside the function is built on first use, so a trace line written while other
// statics are still being constructed finds a working lock.
TraceSink& Trace() {
    static TraceSink trace;
    return trace;
}

struct FreeBlock {
    void operator()(void* block) const { qv_Mem_Free(block); }
};

// Turns tiny values and negative zero into plain 0, because their sign would reach the key text:
// -1e-8 would print as "-0.0" where 0 prints as "0.0", and the hash would differ. A value such as
// -0.04 is kept and does print as "-0.0".
float KeyValue(float v) { return std::fabs(v) < kKeyEpsilon ? 0.0f : v; }

int AsInt(std::uint32_t v) { return static_cast<int>(v); }

}  // namespace

// The line is formatted before the lock is taken, but the sink runs under it. The mutex is not
// recursive, so a sink must not call qv_VisibilityTrace or qv_VisibilityTrace_SetSink itself.
void qv_VisibilityTrace(const char* format, ...) {
    char line[kTraceChars];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    TraceSink& trace = Trace();
    std::lock_guard<std::mutex> hold(trace.lock);
    if (trace.sink) trace.sink(line, trace.user);
}

// Waits for a sink call in progress. Once it returns, the previous sink gets no more lines, so its
// user data can be freed.
void qv_VisibilityTrace_SetSink(qvVisibilityTraceSink sink, void* user) {
    TraceSink& trace = Trace();
    std::lock_guard<std::mutex> hold(trace.lock);
    trace.sink = sink;
    trace.user = user;
}

namespace QV {

const char* qv_UmbraTome_StatusText(int status) {
    if (status < 0 || status >= static_cast<int>(std::size(kStatusTexts))) return "";
    return kStatusTexts[status];
}

// The new file is found and read before the record is touched, so 20 leaves a tome that was
// already loaded in place. Past that point the old handle is gone: 60 leaves the record without
// one, though path then names the refused file.
int UmbraTome::Load(const char* path, UmbraTome* tome) {
    if (!path || !tome) return kQvTomeNotFound;
    (void)qv_Content_FindNode(path, nullptr);
    std::string resolved;
    const bool found = qv_Content_FindFile("#DATA", kTomeExtensions, path, resolved, false, nullptr);
    std::size_t size = 0;
    // A file not found and a file that cannot be read both end as a null block here and share the
    // branch below.
    std::unique_ptr<void, FreeBlock> bytes(found ? qv_LoadFile(resolved.c_str(), &size, false) : nullptr);
    if (!bytes) {
        char text[kLogChars];
        std::snprintf(text, sizeof text, "UmbraTome::Load could not find file %s [\"%s\"]\n $TOME_SET$=%s\n $LEVEL$=%s\n", path,
                      resolved.c_str(), qv_Content_GetMacro("$TOME_SET$").c_str(), qv_Content_GetMacro("$LEVEL$").c_str());
        qv_Log("%s", text);
        return kQvTomeNotFound;
    }
    if (tome->handle) Release(tome);
    tome->path = resolved;
    tome->handle = qvOcc_CreateTome(bytes.get(), size);
    bytes.reset();
    // Comes before the status check so that the status of a refused tome still reaches the trace.
    Describe(*tome);
    // A tome the kit refuses answers nothing: it is not kept.
    if (qvOcc_GetTomeStatus(tome->handle) != kQvOccStatusOk) {
        Release(tome);
        return kQvTomeBadFormat;
    }
    return 0;
}

// Clearing the handle makes a repeated call return 30 instead of freeing twice. The path stays.
int UmbraTome::Release(UmbraTome* tome) {
    if (!tome || !tome->handle) return kQvTomeNoHandle;
    qvOcc_FreeTome(tome->handle);
    tome->handle = nullptr;
    return 0;
}

void UmbraTome::Describe(const UmbraTome& tome) {
    qv_VisibilityTrace("%s", kDashes);
    qv_VisibilityTrace("Umbra Tome : %s", tome.path.c_str());
    if (!tome.handle) {
        qv_VisibilityTrace("Invalid Tome!");
        qv_VisibilityTrace("%s", kDashes);
        return;
    }
    const qvOccTome* h = tome.handle;
    qv_VisibilityTrace("%s", qv_UmbraTome_StatusText(qvOcc_GetTomeStatus(h)));
    qv_VisibilityTrace("%s", kDashes);
    qv_VisibilityTrace("Version %d", AsInt(qvOcc_GetTomeVersion(h)));
    qv_VisibilityTrace("%s", kDashes);
    qv_VisibilityTrace("Total Size              %8d bytes", AsInt(qvOcc_GetTomeSize(h)));
    qv_VisibilityTrace("%s", kDashes);
    for (int section = 1; section <= 8; ++section)
        qv_VisibilityTrace(kSectionLines[section - 1], AsInt(qvOcc_GetTomeSectionSize(h, section)));
    qv_VisibilityTrace("%s", kDashes);
    qv_VisibilityTrace("Object Count            %8d", AsInt(qvOcc_GetObjectCount(h)));
    qv_VisibilityTrace("Cluster Count           %8d", AsInt(qvOcc_GetClusterCount(h)));
    qv_VisibilityTrace("Cluster Portal Count    %8d", AsInt(qvOcc_GetClusterPortalCount(h)));
    qv_VisibilityTrace("Gate Count              %8d", AsInt(qvOcc_GetGateCount(h)));
    qv_VisibilityTrace("Cell Count              %8d", AsInt(qvOcc_GetCellCount(h)));
    qv_VisibilityTrace("Tile Count              %8d", AsInt(qvOcc_GetTileCount(h)));
    qv_VisibilityTrace("%s", kDashes);
    const qvOccBox bounds = qvOcc_GetTomeBounds(h);
    qv_VisibilityTrace("Bounds");
    qv_VisibilityTrace("Min % 8.3f,% 8.3f,% 8.3f", bounds.min[0], bounds.min[1], bounds.min[2]);
    qv_VisibilityTrace("Max % 8.3f,% 8.3f,% 8.3f", bounds.max[0], bounds.max[1], bounds.max[2]);
    qv_VisibilityTrace("%s", kDashes);
}

std::string qv_Occlusion_ObjectKeyText(const Lump* lump, int instance) {
    if (!lump) return {};
    qvM34 m;
    lump->GetWorldMatrix(&m);
    float v[12];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) v[r * 3 + c] = KeyValue(m.m[r][c]);
    const char* name = lump->GetName() ? lump->GetName() : "";
    const char* model = lump->GetObject() ? lump->GetObject()->GetName() : "";
    char text[kQvObjectKeyTextChars + 1];
    std::snprintf(text, sizeof text, "%s_%s_%d_%.1f%.1f%.1f_%.1f%.1f%.1f_%.1f%.1f%.1f_%.1f%.1f%.1f", name, model, instance,
                  static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]), static_cast<double>(v[3]),
                  static_cast<double>(v[4]), static_cast<double>(v[5]), static_cast<double>(v[6]), static_cast<double>(v[7]),
                  static_cast<double>(v[8]), static_cast<double>(v[9]), static_cast<double>(v[10]), static_cast<double>(v[11]));
    return text;
}

// Bytes are read as unsigned so that characters above 0x7F are not sign-extended before the XOR,
// and the multiplication wraps at 32 bits. "a" gives 0x050c5d1f after the multiplication and
// 0x050c5d7e after the XOR with 0x61; null or empty text gives the offset basis.
std::uint32_t qv_Occlusion_HashKeyText(const char* text) {
    std::uint32_t hash = 0x811c9dc5u;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) {
        hash *= 16777619u;
        hash ^= *p;
    }
    return hash;
}

// A null lump has an empty text and so the key 0x811c9dc5, whatever the counter.
std::uint32_t qv_Occlusion_ObjectKey(const Lump* lump, int instance) {
    return qv_Occlusion_HashKeyText(qv_Occlusion_ObjectKeyText(lump, instance).c_str());
}

}  // namespace QV
