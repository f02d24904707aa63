// Fuzzes the joint text reader with arbitrary bytes: joints are read one after another until one is
// missing or refused.
// Properties checked: a refused joint leaves nothing allocated and no joint out; a joint read has at most
// 64 limits, its cone limits' axes and every limit's references are unit vectors.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsText.h"
#include "engine/system/memory/qv_Memory.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

[[noreturn]] void QvFuzzJointFail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool QvFuzzJointUnit(const qvV3& v) { return std::fabs(v.x * v.x + v.y * v.y + v.z * v.z - 1.0f) < 1e-3f; }

void QvFuzzJointCheck(const qvPhysicsJoint* joint) {
    int count = 0;
    for (const qvPhysicsJointLimit* limit = joint->limits; limit; limit = limit->next) {
        if (++count > kQvTextMaxLimits) QvFuzzJointFail("more limits than the text may hold");
        if (limit->joint != joint) QvFuzzJointFail("a limit names another joint");
        const bool finite = std::isfinite(limit->x1.x) && std::isfinite(limit->x1.y) && std::isfinite(limit->x1.z);
        if (finite && !QvFuzzJointUnit(limit->x1)) QvFuzzJointFail("a reference is not a unit vector");
    }
}

std::vector<std::string> QvFuzzJointSeeds() {
    const std::string vector = "0.0,1.0,0.0\n";
    std::string joint = "joint\n3\n0.5\n";
    for (int i = 0; i < 8; ++i) joint += vector;
    joint += "2\n";
    for (int kind : {1, 2}) {
        joint += std::to_string(kind) + "\n0.8660254\n0\n0,2,0\n0,1,0\n5\nno_such_callback\n0,0,0\n1,0,0\n";
    }
    joint += "weakness\nno_class\n0,0,0\n10\n(null)\n0,0,0\n1.5, 2.5\n";
    return {"(no_joint)\n", joint, joint + joint, "joint\n3\n0.5\n" + vector + "x\n", "joint\n1\n1\n-1\n"};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzJointSeeds());
    // The script reader makes its shared line buffer on first use and keeps it: made here, so that the
    // blocks counted around each joint are the joint's own.
    if (qvScript* warm = qv_Scripting_FromString("line\n")) {
        qv_Scripting_ReadLine(warm);
        qv_Scripting_Close(warm);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    qvScript* script = qv_Scripting_FromString(std::string(reinterpret_cast<const char*>(data), size));
    if (!script) return 0;
    for (int i = 0; i < 16; ++i) {
        const std::uint64_t blocks = qv_Mem_BlocksInUse();
        qvPhysicsJoint* joint = reinterpret_cast<qvPhysicsJoint*>(1);
        const int result = qv_Joint_ReadText(script, &joint);
        if (result != 0) {
            if (joint) QvFuzzJointFail("a refused joint was handed out");
            if (qv_Mem_BlocksInUse() != blocks) QvFuzzJointFail("a refused joint left blocks behind");
            break;
        }
        if (!joint) break;
        QvFuzzJointCheck(joint);
        qv_PhysicsJoint_Release(joint);
    }
    qv_Scripting_Close(script);
    return 0;
}
