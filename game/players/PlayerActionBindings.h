// PlayerActionBindings: a player's input actions by small key (the pause, map, minimap and camera-target
// toggles), with whether each was pressed in the current frame.
//
// Threads: the main thread.
#pragma once

#include <map>

class PlayerActionBindings {
public:
    enum Key : int {
        kPause = 0,
        kMapToggle = 1,
        kMinimapMugcamToggle = 2,
        kDeployPowerupMode = 3,
        kCameraTargetNext = 4,
        kCameraTargetPrevious = 5,
    };

    // Binds the key to the action index (a later bind replaces it).
    void Bind(int key, int action);
    // Takes this frame's pressed state of every bound action on the device slot.
    void Update(int slot);
    // Whether the key's action was pressed in the frame of the last Update (false for an unbound key).
    bool IsPressed(int key) const;
    bool IsEmpty() const { return m_bindings.empty(); }
    int GetAction(int key) const;

private:
    struct Binding {
        int action = 0;
        bool pressed = false;
    };
    std::map<int, Binding> m_bindings;
};
