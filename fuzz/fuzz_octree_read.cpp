// Fuzzes the octree chunk reader with arbitrary bytes against a fixed small hierarchy (an owner, a model
// lump, a moved model lump under a plain lump): every version, bounded by the data's end. A chunk that
// reads is written back and must read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/octree/qv_Octree.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// The two triangles share no vertices: face f uses vertices f*3 to f*3+2, so face 1 takes 3, 4 and
// 5. Together they cover the unit square in x and z at height lift, with the diagonal's two
// corners stored twice. The caller receives a reference it must release.
QV::Model* QvFuzzOctreeModel(float lift) {
    QV::Model* model = qv_Model_Create(6, 2, nullptr, "fuzz", 0);
    const qvV3 corners[6] = {{0, lift, 0}, {0, lift, 1}, {1, lift, 0}, {1, lift, 0}, {0, lift, 1}, {1, lift, 1}};
    for (int i = 0; i < 6; ++i) model->appData->vertices[static_cast<std::size_t>(i)].position = corners[i];
    for (int f = 0; f < 2; ++f) {
        for (int c = 0; c < 3; ++c) model->appData->faces[static_cast<std::size_t>(f)].vertices[c] = f * 3 + c;
    }
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    return model;
}

// Built on the first call and kept for the whole process, so the seeds and every input are read
// against the same lumps.
QV::Lump* QvFuzzOctreeOwner() {
    static QV::Lump* owner = [] {
        auto* root = new QV::Lump("owner");
        auto* a = new QV::Lump("a");
        QV::Model* ma = QvFuzzOctreeModel(0.0f);
        a->SetObject(ma);
        // Gives up the creation reference; from here the model lives through its lump.
        ma->Release();
        root->AppendChild(a);
        auto* mid = new QV::Lump("mid");
        root->AppendChild(mid);
        auto* b = new QV::Lump("b");
        QV::Model* mb = QvFuzzOctreeModel(1.0f);
        b->SetObject(mb);
        mb->Release();
        qvM34 at;
        qv_M34_SetIdentity(&at);
        // Shifts b by 3 along x: its square spans x 3 to 4 at height 1, apart from a's at x 0 to 1
        // and height 0.
        at.m[3][0] = 3.0f;
        b->SetMatrix(at);
        mid->AppendChild(b);
        return root;
    }();
    return owner;
}

class QvFuzzOctreeWriter : public QV::LumpWriter {
public:
    // Successive calls add up in order, and success is reported every time.
    bool Write(const void* data, std::size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
        return true;
    }
    std::string bytes;
};

std::vector<std::string> QvFuzzOctreeSeeds() {
    QV::Lump* owner = QvFuzzOctreeOwner();
    qvOctree* tree = qv_Octree_BuildFromLump(owner);
    QvFuzzOctreeWriter out;
    qv_Octree_Write(tree, out);
    qv_Octree_Release(tree);
    return {out.bytes};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The argument is evaluated whether or not seeds are asked for, so the owner and one octree
    // are built here, before the first input.
    qv_fuzz::WriteSeedsIfAsked(QvFuzzOctreeSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QV::Lump* owner = QvFuzzOctreeOwner();
    std::vector<std::uint8_t> copy(data, data + size);  // exact bounds for ASan
    QV::ByteCursor cursor(copy.data(), copy.data() + copy.size());
    qvOctree* tree = qv_Octree_Read(cursor, owner, -1);
    // A refused chunk is an ordinary outcome, not a finding.
    if (!tree) return 0;
    QvFuzzOctreeWriter out;
    qv_Octree_Write(tree, out);
    qv_Octree_Release(tree);
    // This cursor points into out.bytes, which must stay unchanged until the second read is done.
    QV::ByteCursor again(reinterpret_cast<const std::uint8_t*>(out.bytes.data()),
                       reinterpret_cast<const std::uint8_t*>(out.bytes.data()) + out.bytes.size());
    qvOctree* reread = qv_Octree_Read(again, owner, -1);
    // Stops the run as a crash; only the success of the second read is tested, not whether both
    // trees are equal.
    if (!reread) __builtin_trap();
    qv_Octree_Release(reread);
    return 0;
}
