// CZorvMIPCustomContainer: the part through which game code draws and handles input inside a menu item. It
// holds one custom content object (IZorvMIPCustomCallbacks, written by game code) and hands it the update,
// the draw with the part's transform and size, input, pointer events in the part's own coordinates, and a
// channel for posting named events, which reach the item's scripts as part events.
// "QV_ZorvMIPCustomContainer" to scripts.
//
// The content belongs to its script object; the container only points at it. Each content keeps the list
// of containers that point at it and clears them when it goes, so no container is left with a dangling
// content.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"
#include "engine/ui/services/qv_ZorvMethodIdMap.h"

class IZorvInput;
class CZorvMIPCustomContainer;
class qvImage;

// What a content posts its named events through.
class IZorvContentEventHandler {
public:
    virtual void PostEvent(const char* name) = 0;

protected:
    ~IZorvContentEventHandler() = default;
};

// What game code implements to live inside a custom container.
class IZorvMIPCustomCallbacks {
public:
    IZorvMIPCustomCallbacks() = default;
    IZorvMIPCustomCallbacks(const IZorvMIPCustomCallbacks&) = delete;
    IZorvMIPCustomCallbacks& operator=(const IZorvMIPCustomCallbacks&) = delete;

    // Pushes the content's own script object (nil for none).
    virtual void PushToLua(IStack& stack) = 0;
    virtual void Update() = 0;
    virtual void Draw(const qvM23& transform, float width, float height, std::uint8_t alpha, qvImage* target) = 0;
    virtual bool HandleInput(IZorvInput* input) = 0;
    virtual bool HandlePointer(float x, float y, IZorvInput* input) = 0;
    virtual void DispatchEvents(IZorvContentEventHandler& events) = 0;

protected:
    // Every container still showing the content forgets it.
    virtual ~IZorvMIPCustomCallbacks();

private:
    friend class CZorvMIPCustomContainer;
    std::vector<CZorvMIPCustomContainer*> m_containers;  // not owned
};

// Reads the callbacks of a content object at argument 1 of its class (removing it); null when it is none.
using CZorvCustomContentReader = IZorvMIPCustomCallbacks* (*)(QV::CLuaStack& stack);
// Makes a content class known to set_content.
void qv_ZorvCustom_RegisterClass(const char* luaName, CZorvCustomContentReader read);
// The content object at argument 1 (removed), or null when it is no content object (removed all the same).
IZorvMIPCustomCallbacks* qv_ZorvCustom_Read(QV::CLuaStack& stack);

// The base of a content class T: a script class of its own that set_content recognises once T registers
// through RegisterCustomClass.
template <class T>
class IZorvMIPCustom : public QV::CLuaClass<T>, public IZorvMIPCustomCallbacks {
public:
    void PushToLua(IStack& stack) override { QV::CLuaClass<T>::PushOrNil(stack, static_cast<T*>(this)); }
    static void RegisterCustomClass(lua_State* L) {
        QV::CLuaClass<T>::RegisterClass(L);
        qv_ZorvCustom_RegisterClass(T::kLuaClassName, [](QV::CLuaStack& stack) -> IZorvMIPCustomCallbacks* {
            T* object = QV::CLuaClass<T>::Read(stack);
            return object;
        });
    }

protected:
    ~IZorvMIPCustom() override = default;
};

class CZorvMIPCustomContainer : public QV::CLuaClass<CZorvMIPCustomContainer>,
                                public CZorvMenuItemPart,
                                public IZorvContentEventHandler {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPCustomContainer";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPCustomContainer> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    CZorvMIPCustomContainer() = default;
    ~CZorvMIPCustomContainer() override;

    // ---- Part operations ----
    void InvokeMethod(std::uint32_t methodId, IStack& stack) override;
    void Update(const CZorvFrameInfo& frame) override;
    void Draw(const CZorvDrawState& state) override;
    bool HandleInput(CZorvInput* input) override;
    bool HandlePointer(float x, float y, CZorvInput* input) override;
    void DispatchEvents(IContentEventHandler* handler) override;
    void GetDescription(PartDescription& out) override;
    void PushToLua(IStack& stack) override;

    // ---- Content ----
    // Points at the content (null removes it).
    void SetContent(IZorvMIPCustomCallbacks* content);
    IZorvMIPCustomCallbacks* GetContent() const { return m_content; }
    // Copied: a name need only live for the call.
    void PostEvent(const char* name) override;
    // Size, then the origin at the centre and (unless the position is locked) the position there too.
    void SetCentred(float width, float height, std::uint32_t durationMs, std::uint32_t transition);

    static const CZorvMethodIdMap& GetMethodIdMap();
    static void Register(lua_State* L);

    int set_content(IStack& stack);
    int get_content(IStack& stack);
    int set_centred(IStack& stack);

private:
    friend class IZorvMIPCustomCallbacks;
    IZorvMIPCustomCallbacks* m_content = nullptr;  // not owned
    std::vector<std::string> m_pendingEvents;
};
