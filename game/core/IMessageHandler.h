// IMessageHandler: a game state (the front end or a race) as the application drives it, and the ids of
// the deferred messages that move the game between states.
//
// The application holds the current state through this interface and deletes it through it. Each main
// loop pass delivers the queued messages first to the application and then, when the application did
// not consume one, to the current state; then, when the frame interval has passed, it runs the state's
// Update.
#pragma once

#include <cstdint>

// Deferred message ids: who posts each and who consumes it.
enum GameMessage : std::int32_t {
    kGameMessageFrontEndFirstRun = 0,  // the race asks for a first-run front end (application)
    kGameMessageFrontEnd = 1,          // restart the front end / the race was left (application)
    kGameMessageStartRace = 2,         // the front end advances to a race (application)
    kGameMessageToggleRaceTimer = 3,   // cheat or tutorial: freeze or start the race timer (race)
    kGameMessageCarDropA = 4,          // cheat commands: the race's two car drops (race)
    kGameMessageCarDropB = 5,
    kGameMessageEnterFrontEnd = 6,     // sent directly to a new front end only
    kGameMessageLeaveSession = 7,      // a lobby join starts: leave the online session (application, state)
    kGameMessageNetworkDrop = 8,       // the connection was lost (application, state)
    kGameMessagePartyChanged = 9,      // the party changed (application, state)
    kGameMessageVisualChanges = 10,    // re-apply the car damage detail (race)
    kGameMessageApplyDisplay = 11,     // apply the display settings (front end)
};

class IMessageHandler {
public:
    // One frame of the state.
    virtual void Update() = 0;
    // A deferred message the application did not consume.
    virtual void HandleMessage(int id) = 0;
    virtual ~IMessageHandler() = default;
};
