// Fuzzes the dynamics record-file reader with arbitrary text: the records are read into a collection,
// written back (text and binary form), and the collection is freed with its objects.
// Properties checked: a failed read hands out no collection; every read, good or bad, leaves the substance
// table, the volume-tree slots and the body pools as they were once its collection is freed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dynamics/descriptions/qv_DynBinaryBlocks.h"
#include "engine/dynamics/labels/qv_DynLabels.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/dynamics/qv_DynamicsState.h"
#include "engine/dynamics/recordfiles/qv_DynRecordFiles.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/physics/substances/qv_Substances.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// Every record here starts with a line feed and its bracketed header, and its fields follow one
// per line ending in "\r\n". The pool, template and object seeds share one object text, and the
// pool named Crates comes before the template that names it.
std::vector<std::string> QvFuzzRecordSeeds() {
    const std::string object = "crate\r\n1\r\n0\r\n0,0,0\r\n1,1,1\r\n(no_shape)\r\n(no_joint)\r\n(no_joint)\r\n";
    return {
        "\n[QVDForm]\nSphere\r\n1,2,3\r\n0.5\r\n\n[QVDShape]\nSteel\r\n1\r\nAlignedCuboid\r\n0,0,0\r\n1,1,1\r\n",
        "\n[QVDVolumeTree]\nSteel\r\nSteel\r\n8\r\nhall\r\n1,0,0\r\n0,1,0\r\n0,0,1\r\n0,0,0\r\n(no_shape)\r\n1\r\n"
        "C1\r\n0\r\n3\r\n1,0,0\r\n0,1,0\r\n0,0,1\r\n0,0,0\r\n(no_shape)\r\n0\r\n",
        "\n[QVDSubstance]\nSponge\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\nextra_data\r\n1\r\n2\r\n3\r\n4\r\n"
        "\n[QVDSubstancePair]\nSteel\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n",
        "\n[QVDPool]\nCrates\r\n" + object + "2\r\n1\r\n\n[QVDTemplate]\n" + object + "Crates\r\n4\r\n5\r\n6\r\n",
        "\n[QVDObject]\n" + object + "\n[QVDJoint]\njoint\r\n3\r\n0\r\n0,0,0\r\n0,0,0\r\n1,0,0\r\n0,1,0\r\n1,0,0\r\n"
        "0,1,0\r\n0,0,1\r\n0,0,1\r\n0\r\n(no_weakness)\r\n",
    };
}

// Holds counts only, so a read that freed one entry and left another of the same kind would still
// compare equal.
struct qvFuzzTables {
    int substances = 0;
    int freeTrees = 0;
    int pools = 0;
    bool operator==(const qvFuzzTables&) const = default;
};

// Substances and pools count used slots but freeTrees counts unused ones, so a volume tree left
// behind shows as a lower number, not a higher one.
qvFuzzTables QvFuzzTables() {
    qvFuzzTables t;
    for (int slot = 0; slot < kQvSubstanceSlots; ++slot) t.substances += qv_Substance_IsUsed(slot) ? 1 : 0;
    t.freeTrees = qv_DynVolume_CountFreeTrees();
    for (const auto& pool : qv_Dynamics_State().pool.bodyPools) t.pools += pool ? 1 : 0;
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzRecordSeeds());
    if (qv_Dynamics_Startup() != 0) qv_fuzz::Fail("the dynamics did not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // 1 << 16 is 65536: an input of exactly that size still runs, one byte more is skipped.
    if (size > 1 << 16) return 0;
    qvScript* script = qv_Scripting_FromString(std::string(reinterpret_cast<const char*>(data), size));
    if (!script) return 0;
    // Taken anew for each input, because the tables live as long as the process and are not reset
    // between runs.
    const qvFuzzTables before = QvFuzzTables();
    // A non-null marker, so the reader has to store null itself when it fails: if it left the
    // pointer untouched, the check below would fire.
    qvDynRecordCollection* collection = reinterpret_cast<qvDynRecordCollection*>(0x1);
    const int code = qv_DynIO_ReadRecords(script, &collection, nullptr);
    qv_Scripting_Close(script);
    if (code != 0 && collection) qv_fuzz::Fail("a failed read handed out a collection");
    if (collection) {
        // Without a temporary file only the writing is skipped; the collection is still freed.
        qvFileHandle* file = qv_TmpFile();
        if (file) {
            qv_DynIO_WriteRecords(file, collection, kQvDynIOText);
            qv_DynIO_WriteRecords(file, collection, 0);
            qv_FClose(file);
        }
        // Has to come before the tables are compared, since objects the collection still held
        // would count as left behind.
        qv_DynIO_FreeCollection(collection, true, true);
    }
    if (!(QvFuzzTables() == before)) qv_fuzz::Fail("a read left objects in the engine's tables");
    // Labels are not part of the compared counts, so they are cleared separately before the next
    // input.
    qv_DynLabel_ClearUser();
    return 0;
}
