// ITickerMessages: how libraries below the HUD (the music player) post to the ticker, the scrolling line
// of messages that the HUD library keeps. The game set-up information installs its ticker here for its
// life; while the slot is empty the posts go nowhere.
//
// Threads: any thread (the ticker locks itself); the slot is an atomic.
#pragma once

#include <cstdint>
#include <string>

class ITickerMessages {
public:
    virtual ~ITickerMessages() = default;
    // One message of the kind in the normal list; its batch number, for the removal.
    virtual std::uint32_t AddMessage(std::int32_t kind, const std::u16string& text) = 0;
    // One message of the kind in the priority list for the seconds given, the ticker asked to show it
    // (news that cannot wait: a player leaving a network race); its batch number.
    virtual std::uint32_t AddPriorityMessage(std::int32_t kind, std::int32_t seconds, const std::u16string& text) = 0;
    // Every message of the batch goes (0: nothing).
    virtual void RemoveMessages(std::uint32_t batch) = 0;

    // The installed ticker, or null; installing null empties the slot.
    static ITickerMessages* Get();
    static void Set(ITickerMessages* ticker);
};
