// The point graph file: reading (checked against the file's size), writing and the lookup by position.
#include "engine/files/io/qv_PointGraph.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/memory/qv_Memory.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kPointGraphNotFound = 20;
constexpr int kPointGraphShortRead = 15;
constexpr int kPointGraphNoObject = 57;
constexpr float kPointGraphTolerance = 0.0001f;

struct FreeBlock {
    void operator()(void* block) const { qv_Mem_Free(block); }
};

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutF32(std::vector<std::uint8_t>& out, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    PutU32(out, bits);
}

const char* Decode(QV::ByteCursor& in, QV::PointGraph& graph) {
    std::uint32_t format = 0, a = 0, b = 0, c = 0, extra = 0;
    if (!in.ReadU32(&format) || !in.ReadU32(&a) || !in.ReadU32(&b) || !in.ReadU32(&c) || !in.ReadU32(&extra)) {
        return "truncated header";
    }
    graph.extraValue = static_cast<std::int32_t>(extra);
    // Every count is checked against what is left before its table is made.
    if (a > in.Left() / 20) return "first records run past the file";
    graph.firstRecords.resize(a);
    for (QV::PointGraph::FirstRecord& r : graph.firstRecords) {
        std::uint32_t tag = 0;
        in.ReadU32(&tag);
        r.tag = static_cast<std::uint8_t>(tag);
        for (std::int32_t& v : r.values) v = static_cast<std::int32_t>(in.U32());
    }
    if (c > in.Left() / 16) return "index lists run past the file";  // a count and a point each at least
    graph.indexLists.resize(c);
    for (std::vector<std::int32_t>& list : graph.indexLists) {
        std::uint32_t count = 0;
        if (!in.ReadU32(&count) || count > in.Left() / 4) return "an index list runs past the file";
        list.resize(count);
        for (std::int32_t& v : list) v = static_cast<std::int32_t>(in.U32());
    }
    if (b > in.Left() / 25) return "second records run past the file";
    graph.secondRecords.resize(b);
    for (QV::PointGraph::SecondRecord& r : graph.secondRecords) {
        in.ReadU8(&r.tag);
        for (std::int32_t& v : r.values) v = static_cast<std::int32_t>(in.U32());
    }
    if (c > in.Left() / 12) return "points run past the file";
    graph.points.resize(c);
    for (qvV3& p : graph.points) {
        in.ReadF32(&p.x);
        in.ReadF32(&p.y);
        in.ReadF32(&p.z);
    }
    return in.Ok() ? nullptr : "truncated";
}

}  // namespace

std::unique_ptr<QV::PointGraph> qv_PointGraph_Read(const char* path) {
    std::size_t size = 0;
    std::unique_ptr<void, FreeBlock> image(path ? qv_LoadFile(path, &size, false) : nullptr);
    if (!image) {
        qv_Error_Set(kPointGraphNotFound);
        return nullptr;
    }
    QV::ByteCursor in(static_cast<const std::uint8_t*>(image.get()), size);
    auto graph = std::make_unique<QV::PointGraph>();
    if (const char* why = Decode(in, *graph)) {
        qv_Log("PointGraph: \"%s\" refused (%s)\n", path, why);
        qv_Error_Set(kPointGraphShortRead);
        return nullptr;
    }
    return graph;
}

int qv_PointGraph_Write(const QV::PointGraph& graph, const char* path) {
    std::vector<std::uint8_t> out;
    PutU32(out, kQvPointGraphFormat);
    PutU32(out, static_cast<std::uint32_t>(graph.firstRecords.size()));
    PutU32(out, static_cast<std::uint32_t>(graph.secondRecords.size()));
    PutU32(out, static_cast<std::uint32_t>(graph.points.size()));
    PutU32(out, static_cast<std::uint32_t>(graph.extraValue));
    for (const QV::PointGraph::FirstRecord& r : graph.firstRecords) {
        PutU32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(r.tag))));
        for (std::int32_t v : r.values) PutU32(out, static_cast<std::uint32_t>(v));
    }
    for (std::size_t p = 0; p < graph.points.size(); ++p) {
        const std::vector<std::int32_t>* list = p < graph.indexLists.size() ? &graph.indexLists[p] : nullptr;
        PutU32(out, list ? static_cast<std::uint32_t>(list->size()) : 0u);
        if (list) {
            for (std::int32_t v : *list) PutU32(out, static_cast<std::uint32_t>(v));
        }
    }
    for (const QV::PointGraph::SecondRecord& r : graph.secondRecords) {
        out.push_back(r.tag);
        for (std::int32_t v : r.values) PutU32(out, static_cast<std::uint32_t>(v));
    }
    for (const qvV3& p : graph.points) {
        PutF32(out, p.x);
        PutF32(out, p.y);
        PutF32(out, p.z);
    }
    qvFileHandle* file = path ? qv_FOpen(path, "wb") : nullptr;
    if (!file) return kPointGraphNotFound;
    qv_FWrite(file, out.data(), out.size());
    qv_FClose(file);
    return 0;
}

const std::vector<std::int32_t>* qv_PointGraph_FindPoint(const QV::PointGraph& graph, const qvV3& position) {
    for (std::size_t i = graph.points.size(); i-- > 0;) {
        const qvV3& p = graph.points[i];
        if (std::fabs(p.x - position.x) <= kPointGraphTolerance && std::fabs(p.y - position.y) <= kPointGraphTolerance &&
            std::fabs(p.z - position.z) <= kPointGraphTolerance) {
            return i < graph.indexLists.size() ? &graph.indexLists[i] : nullptr;
        }
    }
    qv_Error_Set(kPointGraphNoObject);
    return nullptr;
}
