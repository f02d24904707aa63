// IZorvInput: the questions menus, items and custom parts ask of the menu library's input object about the
// pointer and the game's controls. Each pointer question reads the state of the input object's last
// update, and answers false while it has no active pointer state.
//
// The operation order is fixed (callers above the library rely on nothing else); note the middle button's
// group stands in the order up, down, release, click, unlike the left and right groups.
#pragma once

class IZorvInput {
public:
    virtual bool IsMouseClick() = 0;
    virtual bool IsMouseRelease() = 0;
    virtual bool IsMouseDown() = 0;
    virtual bool IsMouseUp() = 0;
    virtual bool IsMouseRClick() = 0;
    virtual bool IsMouseRRelease() = 0;
    virtual bool IsMouseRDown() = 0;
    virtual bool IsMouseRUp() = 0;
    virtual bool IsMouseMUp() = 0;
    virtual bool IsMouseMDown() = 0;
    virtual bool IsMouseMRelease() = 0;
    virtual bool IsMouseMClick() = 0;
    virtual bool IsMouseWheelUp() = 0;
    virtual bool IsMouseWheelDown() = 0;
    virtual bool IsMouseMoved() = 0;
    // The action went down this frame, is held, or its auto-repeat fired, on the selected controllers.
    virtual bool IsControlTriggered(int action) = 0;
    virtual bool IsControlPressed(int action) = 0;
    virtual bool IsControlRepeating(int action) = 0;
    virtual float GetControlValue(int action) = 0;

protected:
    ~IZorvInput() = default;
};

// The face of the menu library's input object (defined beside it, engine/ui/qv_ZorvInput.cpp): the parts
// are handed the object itself and pass its face on to game code; null for null.
class CZorvInput;
IZorvInput* qv_ZorvInput_Face(CZorvInput* input);
