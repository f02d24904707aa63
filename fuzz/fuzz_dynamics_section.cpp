// Fuzzes the "[DYNAMICS]" section reader with arbitrary text: every section of the text is read into a small
// template hierarchy (a root, "door" below it and "hinge" below that), each body is written back and the
// hierarchy's sections are rewritten into the script.
// Properties checked: a section gives null or a lump of the hierarchy; a written section fits its room or
// reports -1; nothing the reader made outlives the hierarchy.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/labels/qv_DynLabels.h"
#include "engine/dynamics/descriptions/qv_DynSection.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

[[noreturn]] void QvFuzzSectionFail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::vector<std::string> QvFuzzSectionSeeds() {
    const std::string box = "<shape>\r\nSteel\r\n1\r\nAlignedCuboid\r\n0,0,0\r\n1,1,1\r\n";
    const std::string joint = "joint\r\n3\r\n0\r\n0,0,0\r\n0,0,0\r\n1,0,0\r\n0,1,0\r\n1,0,0\r\n0,1,0\r\n0,0,1\r\n0,0,1\r\n"
                              "0\r\n(no_weakness)\r\n";
    return {
        "[DYNAMICS]\r\n<solid>\r\n" + box,
        "[DYNAMICS]\r\n<lump_name>\r\ndoor\r\n<mass>\r\n5\r\n<group>\r\n33\r\n<buoyant>\r\n1\r\n0,0,0\r\n" + box +
            "<child_joint>\r\n" + joint + "<axis_spring>\r\n2\r\n0,1,0\r\n<angular_damper>\r\n0.5\r\n",
        "[DYNAMICS]\r\n<lump_name>\r\nhinge\r\n<mass>\r\n1\r\n<shape>\r\nOak\r\n1\r\nRoundedAlignedCuboid\r\n0.1\r\n"
        "0,0,0\r\n1,2,3\r\n<world_joint>\r\n" + joint + "<custom>\r\nkept\r\n[DYNAMICS]\r\n<part_of_world>\r\n<mass>\r\n2\r\n",
        "[DYNAMICS]\r\n<mass>\r\n1\r\n<shape>\r\nDefault\r\n1\r\nWireFrame\r\n2\r\n0,0,0\r\n1,0,0\r\n1\r\n0,1\r\n",
    };
}

void QvFuzzSectionTearDown(QV::Lump* root) {
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        if (at->physicsObject) qv_Physics_RemoveAllForces(at);
    }
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        if (at->physicsObject) qv_Lump_DestroyPhysics(at, true);
    }
    delete root;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzSectionSeeds());
    if (qv_Dynamics_Startup() != 0) QvFuzzSectionFail("the dynamics did not start");
    // The faults of an input are logged: in a fuzzing run, to no file (after the start-up above, which
    // may install file operations of its own).
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    qvScript* script = qv_Scripting_FromString(std::string(reinterpret_cast<const char*>(data), size));
    if (!script) return 0;
    auto* root = new QV::Lump("root");
    auto* door = new QV::Lump("door");
    root->AppendChild(door);
    door->AppendChild(new QV::Lump("hinge"));

    char header[32];
    for (int sections = 0; sections < 8 && qv_Scripting_NextSection(script, header, sizeof header); ++sections) {
        QV::Lump* lump = qv_DynIO_ReadDynamicsSection(script, root);
        if (lump && !QV::Lump::IsDescendantOf(lump, root)) QvFuzzSectionFail("a body outside the hierarchy");
    }
    std::vector<char> buffer(4096);
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        const int n = qv_DynIO_WriteDynamicsSection(buffer.data(), static_cast<int>(buffer.size()), at);
        if (n < -1 || n >= static_cast<int>(buffer.size())) QvFuzzSectionFail("a section passed its room");
    }
    qv_DynIO_RewriteDynamicsSections(script, root);
    qv_Scripting_Close(script);
    QvFuzzSectionTearDown(root);
    qv_DynLabel_ClearUser();
    return 0;
}
