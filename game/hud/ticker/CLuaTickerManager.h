// CLuaTickerManager: the ticker, the scrolling line of short messages of the front end and the HUD. Game
// code queues batches of messages (statistics, collectibles, network players, the music now playing),
// menu scripts queue and read them through the Lua object "ticker_manager", and when nothing else goes on
// the ticker makes up its own "fluff" from hint texts. Two lists: the priority list, when it holds
// anything, hides the normal one from Lua. Every change flags the menu property "ticker_update".
//
// Messages are shared: a list and every Lua copy hold one reference, so a message released from its list
// while a script still holds it stays readable until the script's copy is collected.
//
// Threads: any thread; every operation takes the manager's reader/writer lock (readers share it, changes
// take it alone; the writer may take it again). The Lua side runs under the menus' Lua lock as well.
#pragma once

#include "engine/system/jobs/qv_RWSpinLock.h"
#include "game/core/hud/ITickerMessages.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct lua_State;
namespace QV {
class CLua;
}

// A message to queue.
struct CTickerMessageEntry {
    std::int32_t duration = 0;  // seconds it lives; 0: until released
    std::int32_t kind = 0;
    std::u16string text;
};

// One message of a list.
struct CLuaTickerMessage {
    std::uint32_t batch = 0;  // 0 for one made by a script
    std::u16string text;
    std::int32_t duration = 0;
    std::int32_t kind = 0;
    float created = 0.0f;  // engine clock seconds at creation; 0 while the clocks do not run
};

// The kinds whose messages expire after kQvTickerLongLifeSeconds whatever their duration.
inline constexpr std::int32_t kQvTickerStatisticsKind = 16;
inline constexpr std::int32_t kQvTickerCollectibleKind = 3;
inline constexpr float kQvTickerLongLifeSeconds = 120.0f;
// The kinds of the made-up messages, and how long a fluff batch stays.
inline constexpr std::int32_t kQvTickerStatisticsFluffKind = 10;
inline constexpr std::int32_t kQvTickerHintKind = 12;
inline constexpr float kQvTickerFluffSeconds = 20.0f;

class CLuaTickerManager : public ITickerMessages {
public:
    using Message = std::shared_ptr<const CLuaTickerMessage>;

    CLuaTickerManager() = default;
    ~CLuaTickerManager() override;
    CLuaTickerManager(const CLuaTickerManager&) = delete;
    CLuaTickerManager& operator=(const CLuaTickerManager&) = delete;

    // A new batch (numbered from 1) at the front of its list, in its own order; alert asks the ticker to
    // be shown (for a priority batch, or while no priority batch waits). Returns the batch number.
    std::uint32_t QueueMessages(const std::vector<CTickerMessageEntry>& entries, bool priority, bool alert);
    // Every message of the batch leaves both lists (0: nothing); emptying the priority list alerts.
    void RemoveMessages(std::uint32_t batch) override;
    // One message of the kind (duration 0) in the normal list, no alert.
    std::uint32_t AddMessage(std::int32_t kind, const std::u16string& text) override;
    std::uint32_t AddPriorityMessage(std::int32_t kind, std::int32_t seconds, const std::u16string& text) override;
    // Expiry, then a new fluff batch when the last one is older than kQvTickerFluffSeconds.
    void CheckFluff();
    // The hint texts "FE_TICKER_HINT_1", "_2", ... up to the first missing tag; the Lua classes and the
    // global "ticker_manager" in the menus' state (none: the Lua side is skipped).
    void Initialise(QV::CLua* menus);

    // What Lua sees: the priority list while it holds anything, else the normal list.
    std::vector<Message> GetActiveMessages() const;
    bool HasOverride() const;
    bool IsAlarming() const;
    std::size_t GetHintCount() const;

    // Registers the classes and sets the global in the state (under its lock).
    void PublishLua(lua_State* L);

private:
    friend struct TickerLua;
    std::uint32_t QueueLocked(const std::vector<CTickerMessageEntry>& entries, bool priority, bool alert);
    void RemoveLocked(std::uint32_t batch);
    void Expire(std::vector<Message>& list, float now);
    const std::vector<Message>& Active() const { return m_priorityMessages.empty() ? m_messages : m_priorityMessages; }

    mutable qvRWSpinLock m_lock;
    std::vector<Message> m_messages;
    std::vector<Message> m_priorityMessages;
    bool m_alerting = false;
    std::uint32_t m_batchCounter = 0;
    std::vector<std::u16string> m_hints;
    float m_lastFluffTime = 0.0f;
    std::uint32_t m_lastFluffBatch = 0;
    std::u16string m_periodicText;
    std::uint32_t m_periodicKind = 0;
    // The address Lua reaches the manager by, emptied when the manager goes.
    std::shared_ptr<CLuaTickerManager*> m_self;
};

// The engine clock in seconds as the ticker reads it (0 while the clocks do not run).
float Ticker_Now();
