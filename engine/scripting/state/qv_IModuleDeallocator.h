// QV::IModuleDeallocator: told of each module a context unloads by pattern, so that the owner of what
// the module made (a menu, for instance) can release it.
//
// Threads: called with the context's lock held, on the thread that asked for the unload.
#pragma once

namespace QV {

class IModuleDeallocator {
public:
    virtual ~IModuleDeallocator() = default;
    // The module of that name has just been unloaded (its package entry is nil).
    virtual void Deallocate(const char* module) = 0;
};

// The deallocator of modules owned statically: it frees nothing.
class StubDeallocator final : public IModuleDeallocator {
public:
    void Deallocate(const char*) override {}
};

}  // namespace QV
