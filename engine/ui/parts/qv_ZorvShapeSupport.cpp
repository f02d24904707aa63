/*
 * Reads a flat Lua list of numbers as points, and shortens names to the text before their first
 * dot.
 */
#include "engine/ui/parts/qv_ZorvShapeSupport.h"

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"

bool qv_ZorvShape_ReadPairs(IStack& stack, std::vector<qvV2>& out) {
    // Only a script call can pass a table.
    auto* lua = dynamic_cast<QV::CLuaStack*>(&stack);
    if (!lua || stack.size() < 1 || !stack.isTable(1)) return false;
    QV::CLuaTable table(*lua);
    lua->get_CLuaTable(table);
    const int length = table.Length();
    // An odd last number is dropped: length 5 gives two points.
    std::vector<qvV2> read(static_cast<std::size_t>(length > 1 ? length / 2 : 0));
    for (std::size_t i = 0; i < read.size(); ++i) {
        // Lua counts from 1, so point 1 reads elements 3 and 4.
        const int at = static_cast<int>(i) * 2 + 1;
        read[i] = {table[at].GetScalar(), table[at + 1].GetScalar()};
    }
    // Swapped in only here, so a false return leaves out unchanged.
    out.swap(read);
    return true;
}

std::string qv_ZorvShape_CutName(const std::string& name) {
    const std::size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
