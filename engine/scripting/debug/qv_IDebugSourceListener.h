// IDebugSourceListener: what the script debugger tells a listener of the scripts it edits: lines of a
// module that changed, and a module it reloaded in a state (the menu system implements it).
#pragma once

namespace QV {
class ILuaStateProvider;
}

class IDebugSourceListener {
public:
    virtual void OnSourceLinesChanged(const char* module, int firstLine, int lastLine) = 0;
    // The module was reloaded in the provider's state; the third argument is the debugger's own word.
    virtual bool OnSourceReloaded(QV::ILuaStateProvider* provider, const char* module, const char* detail) = 0;
    virtual ~IDebugSourceListener() = default;
};
