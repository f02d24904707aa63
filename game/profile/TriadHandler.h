// TriadHandler: a Lua-callable handler bound to one TRIAD record, as the definition modules' metatables and
// the definition functions hold them. It refuses to run once the manager that owns the record has gone
// ("Invalid object reference passed to C++"), and a metamethod's handler drops its first argument (the
// module table) before it runs.
//
// Threads: under the menus' Lua lock.
#pragma once

#include <cstdint>

#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "game/profile/CTriadManager.h"

template <class Record>
class TriadHandler : public QV::ILuaThunktor {
public:
    using Function = int (*)(Record& record, IStack& stack);
    TriadHandler(Record* record, Function function, bool drop_first)
        : m_record(record), m_function(function), m_generation(CTriadManager::Generation()), m_dropFirst(drop_first) {}

    int Call(QV::CLuaStack& stack) override {
        if (m_generation != CTriadManager::Generation()) stack.error("Invalid object reference passed to C++");
        if (m_dropFirst) stack.popFront(1);
        return m_function(*m_record, stack);
    }

private:
    Record* m_record;
    Function m_function;
    std::uint32_t m_generation;
    bool m_dropFirst;
};
