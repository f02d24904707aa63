#include "engine/scripting/stack/qv_LuaVariadicTable.h"

namespace QV {

void qv_LuaAppendNamedVectorText(std::string& out, const LuaNamedVector& item) {
    const LuaString* name = item.Find<0>();
    const qvV3 zero{};
    const qvV3& v = item.Find<1>() ? *item.Find<1>() : zero;
    out += "{";
    if (name) {
        qv_LuaAppendQuotedText(out, name->data(), name->size());
    } else {
        out += "''";
    }
    out += ", { ";
    qv_LuaAppendFloatText(out, v.x);
    out += ", ";
    qv_LuaAppendFloatText(out, v.y);
    out += ", ";
    qv_LuaAppendFloatText(out, v.z);
    out += "} },";
}

}  // namespace QV
