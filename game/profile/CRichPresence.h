// CRichPresence and CPDRichPresence: the scripts' platform presence, the global "rich_presence" (class
// "RichPresence") of the menus' Lua state. This platform shows no presence: the number a script sets is
// read and dropped.
//
// Threads: the method runs under the menus' Lua state lock, on the main thread.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"

class CRichPresence : public QV::CLuaClass<CRichPresence> {
public:
    static constexpr const char* kLuaClassName = "RichPresence";
    static constexpr const char* kGlobalName = "rich_presence";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CRichPresence> kLuaMethods[];

    CRichPresence() = default;
    // "rich_presence" becomes nil in the state it was registered in (which must outlive the object).
    ~CRichPresence() override;
    CRichPresence(const CRichPresence&) = delete;
    CRichPresence& operator=(const CRichPresence&) = delete;

    // The platform's own start of the presence.
    virtual void Start() = 0;
    // Called just before the object is deleted at shut-down.
    virtual void Stop() = 0;
    virtual void Refresh() {}

    // The class and "rich_presence" in the state.
    void Register(QV::ILuaStateProvider& lua);

    int set_next_presence(IStack& stack);

private:
    QV::ILuaStateProvider* m_registeredIn = nullptr;
};

class CPDRichPresence final : public CRichPresence {
public:
    void Start() override {}
    void Stop() override {}
};
