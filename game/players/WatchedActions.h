// WatchedActions: a player's watched input actions by slot (the pause, map, minimap and camera-target
// toggles), polled once a frame on the player's input device so that game code can ask whether an action
// was triggered in that frame.
//
// Threads: the main thread.
#pragma once

#include <map>

// One watched action and its last poll.
struct WatchedAction {
    int Action = 0;    // the input action index
    bool Set = false;  // true once assigned
    int State = 0;     // the last poll: 0 not triggered, else the triggering device's index + 1
};

class WatchedActions {
public:
    // The slots the player's own code watches.
    enum Key : int {
        kPause = 0,
        kMapToggle = 1,
        kMinimapMugcamToggle = 2,
        kDeployPowerupMode = 3,
        kCameraTargetNext = 4,
        kCameraTargetPrevious = 5,
    };

    // Watches the action in the slot (a later assignment replaces the action); returns the action.
    int Assign(int slot, int action);
    // The slot's record, or null.
    const WatchedAction* Find(int slot) const;
    // The input device (player slot) polled.
    void SetDevice(int device) { m_device = device; }
    int GetDevice() const { return m_device; }
    // Every record, in slot order, takes this frame's triggered state on the device.
    void Poll();
    // Whether the slot's action was triggered in the frame of the last poll (false for an empty slot).
    bool IsPressed(int slot) const;
    bool IsEmpty() const { return m_entries.empty(); }
    // The slot's action, 0 for an empty slot.
    int GetAction(int slot) const;

private:
    std::map<int, WatchedAction> m_entries;
    int m_device = 0;
};
