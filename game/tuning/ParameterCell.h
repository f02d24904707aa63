// ParameterCell: the small counted cell through which scripts reach a parameter object.
//
// Every parameter object owns one cell that holds its address. A Lua value of the object (a full
// userdata) holds a pointer to the cell and one count of it, dropped by the value's "__gc"; the object
// holds one count too. Destroying the object empties the cell, so a script that kept the object (a
// global named after its class outlives the object it last named) gets the null-object error from the
// next method call instead of reaching freed memory. The cell is freed when its last count goes.
//
// Threads: the counts and the address are atomic, so a cell may be released by the Lua state's thread
// while the object dies on another. Which cells exist is kept in the registry's record, so that a light
// userdata handed to a method can be checked before it is followed.
#pragma once

#include <atomic>

class CParameterObject;

class ParameterCell {
public:
    // A new cell for the object, counted once (the object's count).
    static ParameterCell* Create(CParameterObject* object);
    // Whether the address names a cell that has not been freed.
    static bool IsLive(const void* address);

    ParameterCell(const ParameterCell&) = delete;
    ParameterCell& operator=(const ParameterCell&) = delete;

    // One more holder (a Lua value).
    void Acquire() { m_count.fetch_add(1, std::memory_order_relaxed); }
    // One holder less; the last frees the cell.
    void Release();
    // The object, or null once it has been destroyed.
    CParameterObject* Object() const { return m_object.load(std::memory_order_acquire); }
    // The object is going: the cell no longer reaches it.
    void Clear() { m_object.store(nullptr, std::memory_order_release); }

private:
    explicit ParameterCell(CParameterObject* object) : m_object(object) {}
    ~ParameterCell() = default;

    std::atomic<CParameterObject*> m_object;
    std::atomic<int> m_count{1};
};
