// Fuzzes two readers of model render data with arbitrary bytes: the first byte chooses the form. 's': the
// skeleton and skin block (the next two bytes give the render vertex count); a block that was read is
// written again, and what was written must read back and write out the same bytes. 't': triangle records
// read into a four-vertex model; records that were read are written again and must equal the bytes read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/qv_ModelStrips.h"
#include "engine/graphics/data/qv_ModelTriangles.h"
#include "engine/graphics/data/qv_SkeletonBlock.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// Strips the form byte from each input and hands the rest to one of two round trips, each of which
// builds its own objects, so no model or skeleton passes from one input to the next. The skeleton
// path compares two written blocks with each other, while the triangle path compares its output
// with the input directly. The seed builders at the end lay out their bytes in the order these two
// paths take them.
constexpr std::uint32_t kQvFuzzSkinMaxVertices = 4096;

std::vector<std::uint8_t> QvFuzzSkinWrite(const QV::ModelSkeleton& skeleton) {
    std::vector<std::uint8_t> bytes;
    qv_Skeleton_Write(skeleton, bytes);
    return bytes;
}

void QvFuzzSkinBlock(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return;
    // The low byte comes first and the modulo keeps the count within 0 to 4095: bytes 03 00 give
    // 3, and 00 10 (4096) gives 0.
    const std::uint32_t vertices = (data[0] | (static_cast<std::uint32_t>(data[1]) << 8)) % kQvFuzzSkinMaxVertices;
    QV::ByteCursor cursor(data + 2, size - 2);
    std::unique_ptr<QV::ModelSkeleton> read = qv_Skeleton_ReadFromMemory(cursor, vertices);
    if (!read) return;
    // Stopping early is accepted, since input may trail after the block; the written block further
    // down must be used up completely.
    if (cursor.Position() > size - 2) qv_fuzz::Fail("the skeleton block reader left the data");
    const std::vector<std::uint8_t> first = QvFuzzSkinWrite(*read);
    QV::ByteCursor again(first.data(), first.size());
    // The vertex count is an argument to the reader, so the second read has to be given the same
    // one as the first.
    std::unique_ptr<QV::ModelSkeleton> reread = qv_Skeleton_ReadFromMemory(again, vertices);
    if (!reread) qv_fuzz::Fail("a written skeleton block does not read back");
    if (again.Left() != 0) qv_fuzz::Fail("a written skeleton block reads back shorter");
    if (QvFuzzSkinWrite(*reread) != first) qv_fuzz::Fail("a written skeleton block reads back differently");
}

QV::Model* QvFuzzSkinQuad() {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, "fuzz", 0);
    model->geometry = new QV::ModelGeometry();
    model->geometry->model = model;
    const qvModelFileVertex corners[4] = {{{0, 0, 0}, {0, 1, 0}, 0xFFFFFFFFu, {0, 0}, {0, 0}},
                                          {{1, 0, 0}, {0, 1, 0}, 0xFFFFFFFFu, {1, 0}, {1, 0}},
                                          {{0, 0, 1}, {0, 1, 0}, 0xFFFFFFFFu, {0, 1}, {0, 1}},
                                          {{1, 0, 1}, {0, 1, 0}, 0xFFFFFFFFu, {1, 1}, {1, 1}}};
    // Four vertices make 0 to 3 the indices that exist; the seed triangles 0,2,1 and 1,2,3 stay
    // within them.
    qv_Model_SetupPartVertices(*model->geometry, 4, corners);
    return model;
}

void QvFuzzTriangles(const std::uint8_t* data, std::size_t size) {
    QV::Model* model = QvFuzzSkinQuad();
    QV::ByteCursor cursor(data, size);
    if (qv_Model_ReadTriangles(model, cursor)) {
        if (cursor.Position() > size) qv_fuzz::Fail("the triangle reader left the data");
        std::string written;
        qv_Model_WriteTriangles(model, written);
        // The size test comes first, so memcmp runs only when the output is as long as what the
        // cursor consumed. Bytes after the records are not compared.
        if (written.size() != cursor.Position() || std::memcmp(written.data(), data, written.size()) != 0)
            qv_fuzz::Fail("written triangle records differ from the records read");
    }
    // Reached whether or not the records were accepted, so the model made for this input is
    // released either way.
    model->Release();
}

// ---- Seeds ---------------------------------------------------------------------------------------------

QV::ModelSkeleton QvFuzzSkinTwoBones() {
    QV::ModelSkeleton s;
    s.slotsPerVertex = 2;
    s.bones.resize(2);
    std::strcpy(s.bones[0].name, "Root");
    std::strcpy(s.bones[1].name, "Arm");
    // Bones link to each other by index, with -1 for no bone: Root (0) has Arm (1) as its first
    // child, and Arm points back to 0.
    s.bones[0].parent = -1;
    s.bones[0].firstChild = 1;
    s.bones[0].nextSibling = -1;
    s.bones[1].parent = 0;
    s.bones[1].firstChild = s.bones[1].nextSibling = -1;
    for (QV::ModelSkeletonBone& bone : s.bones) {
        bone.boxMin = {-1, -1, -1};
        bone.boxMax = {1, 1, 1};
        bone.offset = {0, 1, 0};
        const float identity[4] = {0, 0, 0, 1};
        std::memcpy(bone.rotation, identity, sizeof identity);
        bone.position = {0, 0, 0};
    }
    // Each first index is the sum of the counts before it: 0, 2, 2. Vertex 0 takes entries 0 and 1
    // (bones 0 and 1, half each), vertex 1 takes none, and vertex 2 takes entry 2 (bone 1, full
    // weight). The counts add up to 3, the length of both influence arrays, and none exceeds
    // slotsPerVertex.
    s.vertexInfluenceCounts = {2, 0, 1};
    s.vertexFirstInfluence = {0, 2, 2};
    s.influenceBones = {0, 1, 1};
    s.influenceWeights = {0.5f, 0.5f, 1.0f};
    return s;
}

std::vector<std::string> QvFuzzSkinSeeds() {
    const std::vector<std::uint8_t> block = QvFuzzSkinWrite(QvFuzzSkinTwoBones());
    std::string skin("s");
    // Must equal the number of per-vertex entries in the skeleton, three here, because
    // QvFuzzSkinBlock passes this count to the reader.
    qv_fuzz::PutU16(skin, 3);
    skin.append(block.begin(), block.end());
    std::string empty("s");
    qv_fuzz::PutU16(empty, 0);
    empty.append(6, '\0');
    empty.append(4, '\0');
    std::string triangles("t");
    // The number of records that follow, each three 32-bit indices and two 16-bit words: 4 + 2 *
    // 16 = 36 bytes after the form byte.
    qv_fuzz::PutU32(triangles, 2);
    struct Record {
        std::uint32_t a, b, c;
        std::uint16_t part, flags;
    };
    for (const Record& r : {Record{0, 2, 1, 0, 0x20}, Record{1, 2, 3, 0, 0}}) {
        qv_fuzz::PutU32(triangles, r.a);
        qv_fuzz::PutU32(triangles, r.b);
        qv_fuzz::PutU32(triangles, r.c);
        qv_fuzz::PutU16(triangles, r.part);
        qv_fuzz::PutU16(triangles, r.flags);
    }
    return {skin, empty, triangles};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzSkinSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The form byte is read next, so an empty input has to leave here. A first byte other than 's'
    // or 't' runs neither reader.
    if (size == 0) return 0;
    if (data[0] == 's') QvFuzzSkinBlock(data + 1, size - 1);
    if (data[0] == 't') QvFuzzTriangles(data + 1, size - 1);
    return 0;
}
