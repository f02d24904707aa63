#include "engine/scripting/stack/qv_LuaVariadicTable.h"

namespace QV {

void qv_LuaAppendNamedVectorText(std::string& out, const LuaNamedVector& item) {
    const LuaString* name = item.Find<0>();
    const qvV3 zero{};
    const qvV3& v = item.Find<1>() ? *item.Find<1>() : zero;
    out += "{";
    if (name) {
        // The name is escaped, not pasted between the quotes as it is: the text is written into Lua that is
        // read back, and a quote or a backslash in a name would otherwise end the string early and make the
        // written Lua wrong, or make it say something else.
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
