/*
 * Keeps the normal and priority message lists behind one reader/writer lock and serves them to
 * game code and menu scripts. Queueing and removal from both sides end in QueueLocked and
 * RemoveLocked, which expect the lock to be held for writing already. Age is looked at only in
 * CheckFluff, so it has to be called repeatedly for messages to expire and for the fluff to be
 * renewed. Initialise loads the hints and publishes the Lua object; from then on TickerLua reaches
 * the manager through the shared box in m_self, which the destructor empties.
 */
#include "game/hud/ticker/CLuaTickerManager.h"

#include "engine/maths/random/qv_Random.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaWideString.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/profile/CGameStats.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <new>
#include <string>

namespace {

QV_DEFINE_SETTING_KEY(TickerUpdateKey, "ticker_update")

constexpr const char* kQvManagerClass = "CLuaTickerManager";
// Both class names serve twice: as the registry key of the metatable and as its "___typename",
// which UserdataOf compares. The two uses must stay the same string.
constexpr const char* kQvMessageClass = "CLuaTickerMessage";
constexpr const char* kQvTickerGlobal = "ticker_manager";
constexpr const char* kQvNullObject = "Attempt to call null object (did you type '.' instead of ':') ?";
constexpr const char* kQvCountMismatch = "call parameter mismatch - too many or too few a parameter count declared in call back";
// Upper limit of a fluff batch. With three hints and no statistics text, five draws yield three
// entries.
constexpr int kQvFluffDraws = 5;

// The menus refresh the ticker when its property is flagged; its value is never written.
void FlagUpdate() {
    if (CZorvProperty* property = GameSetup_GetProperty(TickerUpdateKey())) property->setChangedFlag();
}

}  // namespace

// Converts milliseconds to seconds, so 1500 ms reads as 1.5.
float Ticker_Now() {
    return qv_Time_AreClocksRunning() ? static_cast<float>(qv_Time_GetRealTimeMs()) / 1000.0f : 0.0f;
}

// ---- Game side -----------------------------------------------------------------------------------------------

std::uint32_t CLuaTickerManager::QueueMessages(const std::vector<CTickerMessageEntry>& entries, bool priority, bool alert) {
    qvRWSpinLockWriteGuard hold(m_lock);
    return QueueLocked(entries, priority, alert);
}

// The caller holds m_lock for writing. An empty entry list still uses up a batch number and flags
// the menus.
std::uint32_t CLuaTickerManager::QueueLocked(const std::vector<CTickerMessageEntry>& entries, bool priority, bool alert) {
    const std::uint32_t batch = ++m_batchCounter;
    // A normal batch cannot alert while priority messages hide it. Passing alert as false leaves
    // an earlier alert standing.
    if (alert && (priority || m_priorityMessages.empty())) m_alerting = true;
    std::vector<Message>& list = priority ? m_priorityMessages : m_messages;
    // One reading for the whole batch gives its messages the same creation time.
    const float now = Ticker_Now();
    std::vector<Message> made;
    // The batch is built aside and inserted as one block to keep its order: A, B queued before C
    // gives A, B, C, where inserting singly at the front would give B, A, C.
    made.reserve(entries.size());
    for (const CTickerMessageEntry& entry : entries) {
        auto message = std::make_shared<CLuaTickerMessage>();
        message->batch = batch;
        message->text = entry.text;
        message->duration = entry.duration;
        message->kind = entry.kind;
        message->created = now;
        // From here on the message is held as a pointer to const. Its contents no longer change,
        // so whoever holds a reference can read it without the lock.
        made.push_back(std::move(message));
    }
    list.insert(list.begin(), made.begin(), made.end());
    FlagUpdate();
    return batch;
}

void CLuaTickerManager::RemoveMessages(std::uint32_t batch) {
    qvRWSpinLockWriteGuard hold(m_lock);
    RemoveLocked(batch);
}

// The caller holds m_lock for writing.
void CLuaTickerManager::RemoveLocked(std::uint32_t batch) {
    // Zero means no batch, so nothing is removed and the menus are not flagged.
    if (batch == 0) return;
    // Remembered before erasing, so that only a removal that drains the priority list alerts, not
    // one that found it empty.
    const bool hadPriority = !m_priorityMessages.empty();
    const auto inBatch = [batch](const Message& message) { return message && message->batch == batch; };
    // Both lists draw their numbers from the same counter, so a number alone does not tell which
    // list holds the batch.
    for (std::vector<Message>* list : {&m_priorityMessages, &m_messages})
        list->erase(std::remove_if(list->begin(), list->end(), inBatch), list->end());
    if (hadPriority && m_priorityMessages.empty()) m_alerting = true;
    FlagUpdate();
}

// The entry keeps its default duration of 0, so the message stays until its batch is removed,
// unless its kind is one of the two long-lived ones.
std::uint32_t CLuaTickerManager::AddMessage(std::int32_t kind, const std::u16string& text) {
    CTickerMessageEntry entry;
    entry.kind = kind;
    entry.text = text;
    return QueueMessages({entry}, false, false);
}

// Being a priority batch, its alert takes effect whatever the lists hold. Zero seconds means no
// expiry by age, except for the long-lived kinds.
std::uint32_t CLuaTickerManager::AddPriorityMessage(std::int32_t kind, std::int32_t seconds, const std::u16string& text) {
    CTickerMessageEntry entry;
    entry.duration = seconds;
    entry.kind = kind;
    entry.text = text;
    return QueueMessages({entry}, true, true);
}

// The caller holds m_lock for writing. A duration of 5 created at 10 survives a check at exactly
// 15 and goes at the first one after it; with a long-lived kind the same message stays until after
// 130. A lifetime of 0 is skipped and does not expire here.
void CLuaTickerManager::Expire(std::vector<Message>& list, float now) {
    for (auto it = list.begin(); it != list.end();) {
        const CLuaTickerMessage& message = **it;
        const bool longLived = message.kind == kQvTickerStatisticsKind || message.kind == kQvTickerCollectibleKind;
        const float lifetime = longLived ? kQvTickerLongLifeSeconds : static_cast<float>(message.duration);
        if (lifetime != 0.0f && now > lifetime + message.created) {
            // This may free the message if the list held the last reference, so "message" must not
            // be used after it. The returned iterator already stands on the next element, hence no
            // increment in this branch.
            it = list.erase(it);
            FlagUpdate();
        } else {
            ++it;
        }
    }
}

// Works in three steps: expire and copy what is needed under the lock, choose texts without it,
// then take it again to swap the old fluff batch for the new one.
void CLuaTickerManager::CheckFluff() {
    float now = 0.0f;
    float due = 0.0f;
    std::vector<std::u16string> hints;
    {
        qvRWSpinLockWriteGuard hold(m_lock);
        now = Ticker_Now();
        Expire(m_priorityMessages, now);
        Expire(m_messages, now);
        // Expiry has run by now, so it happens even on calls that make no fluff. A last time of 0
        // counts as no fluff yet and goes straight on; a batch made at 100 is replaced by the
        // first call after 120.
        if (m_lastFluffTime != 0.0f && !(now > m_lastFluffTime + kQvTickerFluffSeconds)) return;
        // Kept to detect, once the lock is held again, whether another call renewed the fluff in
        // between.
        due = m_lastFluffTime;
        // A copy, because Initialise may refill m_hints while the lock is released.
        hints = m_hints;
    }
    // The statistics may queue into the ticker from their own thread: they are asked outside its lock.
    IGameApplication* application = IGameApplication::GetInstance();
    CGameStats* stats = application ? application->GetGameStats() : nullptr;
    if (stats) stats->CollectTickerStats();
    std::vector<CTickerMessageEntry> entries;
    // Runs parallel to hints and marks those already used, so a batch does not repeat a hint by
    // index.
    std::vector<bool> chosen(hints.size(), false);
    std::size_t unused = hints.size();
    for (int draw = 0; draw < kQvFluffDraws; ++draw) {
        const std::uint32_t r = qv_RandomRaw();
        std::u16string text;
        // A raw draw up to 16383 passes (1638300 < 1638350) and asks the statistics; 16384 does
        // not. An empty answer, or no statistics at all, falls through to a hint.
        if (r * 100u < 50u * 32767u && stats) text = stats->NextTickerText();
        if (!text.empty()) {
            entries.push_back({0, kQvTickerStatisticsFluffKind, text});
            continue;
        }
        // Every hint chosen for this batch already: the draw adds nothing (drawing again would never end).
        if (unused == 0) continue;
        std::size_t index = 0;
        // A lone hint needs no draw, as index 0 is the only choice.
        if (hints.size() > 1) {
            do {
                // Scales the draw to an index and relies on raw values below 32768 to stay in
                // range: with 4 hints, 20000 gives 80000 / 32768 = 2. Used hints are drawn again,
                // which can end because unused is above zero here.
                index = hints.size() * qv_RandomRaw() / 32768u;
            } while (chosen[index]);
        }
        chosen[index] = true;
        --unused;
        entries.push_back({0, kQvTickerHintKind, hints[index]});
    }
    qvRWSpinLockWriteGuard hold(m_lock);
    // Another caller made the fluff meanwhile.
    if (m_lastFluffTime != due) return;
    // Fluff entries have duration 0 and kinds that are not long-lived, so Expire leaves them
    // alone; this removal is what retires them.
    if (m_lastFluffTime != 0.0f) RemoveLocked(m_lastFluffBatch);
    m_lastFluffTime = now;
    m_lastFluffBatch = QueueLocked(entries, false, false);
}

// May run again: the hints are reloaded and the Lua classes registered anew.
void CLuaTickerManager::Initialise(QV::CLua* menus) {
    {
        qvRWSpinLockWriteGuard hold(m_lock);
        m_hints.clear();
        if (const QV::StringTable* table = QV::StringTable::GetInstance()) {
            // Tags must be numbered without gaps: with 1, 2 and 4 present, only the first two are
            // loaded.
            for (int n = 1;; ++n) {
                const std::string tag = "FE_TICKER_HINT_" + std::to_string(n);
                const std::u16string* text = nullptr;
                if (!table->FindString(tag.c_str(), &text) || !text) break;
                m_hints.push_back(*text);
            }
        }
        m_alerting = false;
    }
    if (!menus) return;
    // m_lock was released at the end of the block above. Script calls run under the Lua lock and
    // then take m_lock, so waiting for the Lua lock while holding m_lock would reverse that order
    // and could deadlock.
    std::lock_guard<QV::CLuaLock> lock(*menus->GetLuaLock());
    PublishLua(menus->GetLuaState());
}

CLuaTickerManager::~CLuaTickerManager() {
    // Scripts that kept the object find it gone rather than reaching freed memory.
    if (m_self) *m_self = nullptr;
}

// Returns a copy of the list, whose references keep the messages alive after the lock is gone.
// Later changes to the lists do not show in it.
std::vector<CLuaTickerManager::Message> CLuaTickerManager::GetActiveMessages() const {
    qvRWSpinLockReadGuard hold(m_lock);
    return Active();
}

bool CLuaTickerManager::HasOverride() const {
    qvRWSpinLockReadGuard hold(m_lock);
    return !m_priorityMessages.empty();
}

// Reading the alert does not clear it; Initialise does.
bool CLuaTickerManager::IsAlarming() const {
    qvRWSpinLockReadGuard hold(m_lock);
    return m_alerting;
}

std::size_t CLuaTickerManager::GetHintCount() const {
    qvRWSpinLockReadGuard hold(m_lock);
    return m_hints.size();
}

// ---- Lua side -------------------------------------------------------------------------------------------------
//
// The manager is a userdata holding a shared box with the manager's address (emptied when the manager
// goes); a message is a userdata holding one reference to it. Neither class has a constructor in Lua.

struct TickerLua {
    using Box = std::shared_ptr<CLuaTickerManager*>;

    // Checks the object at index 1 and removes it, so the arguments start at 1 and Count sees only
    // them. luaL_error does not return, so the result is never null.
    static CLuaTickerManager* Self(lua_State* L) {
        Box* box = static_cast<Box*>(UserdataOf(L, 1, kQvManagerClass));
        // Two levels can be empty: the value may not be a manager userdata, or the box may have
        // been emptied by the destructor.
        CLuaTickerManager* manager = box && *box ? **box : nullptr;
        if (!manager) luaL_error(L, "%s", kQvNullObject);
        lua_remove(L, 1);
        return manager;
    }
    static const CLuaTickerMessage* Message(lua_State* L) {
        auto* held = static_cast<CLuaTickerManager::Message*>(UserdataOf(L, 1, kQvMessageClass));
        if (!held || !*held) luaL_error(L, "%s", kQvNullObject);
        lua_remove(L, 1);
        return held->get();
    }
    // The userdata of the class at the index (by its metatable's type name, so that objects made before
    // the class was registered again still count), or null for anything else.
    static void* UserdataOf(lua_State* L, int index, const char* name) {
        // lua_getmetatable pushes nothing when it fails, so this early return leaves the stack
        // balanced.
        if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
        lua_getfield(L, -1, "___typename");
        const char* type = lua_tostring(L, -1);
        // Compared before the pop, since the string's pointer is only guaranteed while the value
        // is on the stack.
        const bool same = type && std::string(type) == name;
        lua_pop(L, 2);
        return same ? lua_touserdata(L, index) : nullptr;
    }
    // Expects self to be removed already.
    static void Count(lua_State* L, int arguments) {
        if (lua_gettop(L) != arguments) luaL_error(L, "%s", kQvCountMismatch);
    }
    static void PushMessage(lua_State* L, const CLuaTickerManager::Message& message) {
        if (!message) {
            lua_pushnil(L);
            return;
        }
        void* cell = lua_newuserdata(L, sizeof(CLuaTickerManager::Message));
        // Constructs a shared pointer inside memory owned by Lua. The metatable is attached only
        // afterwards, so its __gc cannot destroy a pointer that was never constructed.
        new (cell) CLuaTickerManager::Message(message);
        luaL_getmetatable(L, kQvMessageClass);
        lua_setmetatable(L, -2);
    }

    // ---- the manager's methods (self removed, then the arguments) ----
    static int GetMessages(lua_State* L) {
        CLuaTickerManager* self = Self(L);
        Count(L, 0);
        // Held until the messages are pushed, because Active returns a reference to the live list.
        qvRWSpinLockReadGuard hold(self->m_lock);
        const std::vector<CLuaTickerManager::Message>& list = self->Active();
        // One slot per message plus one for the metatable that PushMessage holds briefly.
        luaL_checkstack(L, static_cast<int>(list.size()) + 1, "ticker messages");
        for (const auto& message : list) PushMessage(L, message);
        // The messages come back as separate results, not as a table: three messages give three
        // values.
        return static_cast<int>(list.size());
    }
    // Arguments are the priority and alert flags, then pairs of text and kind. After (false, true,
    // "a", 1, "b", 2) the flags are consumed and the four values left make two entries.
    static int AddMessages(lua_State* L) {
        CLuaTickerManager* self = Self(L);
        QV::CLuaStack stack(L);
        qvRWSpinLockWriteGuard hold(self->m_lock);
        bool priority = false;
        bool alert = false;
        stack.get_qvBool(priority);
        stack.get_qvBool(alert);
        if (alert && (priority || self->m_priorityMessages.empty())) self->m_alerting = true;
        std::vector<CTickerMessageEntry> entries;
        while (stack.size() > 1) {
            CTickerMessageEntry entry;
            qvU32 kind = 0;
            stack.get_qvString(entry.text);
            stack.get_qvU32(kind);
            entry.kind = static_cast<std::int32_t>(kind);
            entries.push_back(std::move(entry));
        }
        // The guard lets the lock go as the error unwinds.
        if (stack.size() == 1)
            luaL_error(L, "ticker message add error - expected 2 variables for text and type, 1 received");
        // The alert was already dealt with above, so false is passed. The entries have duration 0,
        // and the returned number is what release_message takes.
        const std::uint32_t batch = self->QueueLocked(entries, priority, false);
        lua_pushnumber(L, batch);
        return 1;
    }
    static int HasOverride(lua_State* L) {
        CLuaTickerManager* self = Self(L);
        Count(L, 0);
        lua_pushboolean(L, self->HasOverride());
        return 1;
    }
    static int IsAlarming(lua_State* L) {
        CLuaTickerManager* self = Self(L);
        Count(L, 0);
        lua_pushboolean(L, self->IsAlarming());
        return 1;
    }
    static int ReleaseMessage(lua_State* L) {
        CLuaTickerManager* self = Self(L);
        // A numeric text names a batch as well as a number does.
        if (lua_gettop(L) >= 1 && lua_isnumber(L, 1)) {
            // Going through a signed 64-bit integer gives negative numbers a defined result: -1
            // becomes 4294967295. Fractions are cut, so 7.9 names batch 7.
            const auto batch = static_cast<std::uint32_t>(static_cast<std::int64_t>(lua_tonumber(L, 1)));
            self->RemoveMessages(batch);
        }
        // A missing or non-numeric argument ends here without an error.
        lua_settop(L, 0);
        return 0;
    }
    static int CheckFluff(lua_State* L) {
        CLuaTickerManager* self = Self(L);
        // The refresh runs first; arguments it does not take then end the call with the count error.
        self->CheckFluff();
        Count(L, 0);
        return 0;
    }
    static int SetPeriodicMessage(lua_State* L) {
        CLuaTickerManager* self = Self(L);
        QV::CLuaStack stack(L);
        std::u16string text;
        qvU32 kind = 0;
        stack.get_qvString(text);
        stack.get_qvU32(kind);
        // The two reads have consumed their values, so anything left is surplus. The error comes
        // before the stored text and kind are touched.
        Count(L, 0);
        qvRWSpinLockWriteGuard hold(self->m_lock);
        self->m_periodicText = std::move(text);
        self->m_periodicKind = kind;
        return 0;
    }
    static int GetPeriodicMessage(lua_State* L) {
        CLuaTickerManager* self = Self(L);
        Count(L, 0);
        // One lock around both reads keeps the text and kind from different updates from being
        // mixed.
        qvRWSpinLockReadGuard hold(self->m_lock);
        qv_LuaPushWideString(L, self->m_periodicText);
        lua_pushnumber(L, self->m_periodicKind);
        return 2;
    }

    // ---- the manager's metamethods ----
    static int ManagerIndex(lua_State* L) {
        Box* box = static_cast<Box*>(UserdataOf(L, 1, kQvManagerClass));
        CLuaTickerManager* self = box && *box ? **box : nullptr;
        // Method lookup does not need a living manager; the method itself raises the null object
        // error through Self. An unknown name gives nil.
        if (lua_type(L, 2) == LUA_TSTRING) {
            // A method by name.
            lua_getfield(L, LUA_REGISTRYINDEX, kQvManagerClass);
            lua_getfield(L, -1, "methods");
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            return 1;
        }
        if (lua_type(L, 2) != LUA_TNUMBER) {
            lua_pushnil(L);
            return 1;
        }
        if (!self) luaL_error(L, "%s", kQvNullObject);
        const double index = lua_tonumber(L, 2);
        CLuaTickerManager::Message message;
        {
            qvRWSpinLockReadGuard hold(self->m_lock);
            const std::vector<CLuaTickerManager::Message>& list = self->Active();
            // Indices count from 1 and are compared as doubles before the cast, so zero, negative,
            // huge and NaN values leave the message null. With three messages, 2.5 gives the
            // second and 3.5 is rejected.
            if (index >= 1 && index <= static_cast<double>(list.size()))
                message = list[static_cast<std::size_t>(index) - 1];
        }
        if (!message) luaL_error(L, "bad index");
        // A referenced message object, as get_messages gives: never a bare pointer the next expiry frees.
        PushMessage(L, message);
        return 1;
    }
    static int ManagerLength(lua_State* L) {
        Box* box = static_cast<Box*>(UserdataOf(L, 1, kQvManagerClass));
        CLuaTickerManager* self = box && *box ? **box : nullptr;
        if (!self) luaL_error(L, "%s", kQvNullObject);
        lua_pushnumber(L, static_cast<double>(self->GetActiveMessages().size()));
        return 1;
    }
    static int ManagerCollect(lua_State* L) {
        // Only the shared reference is destroyed; Lua frees the memory itself.
        if (Box* box = static_cast<Box*>(UserdataOf(L, 1, kQvManagerClass))) box->~Box();
        return 0;
    }
    // Serves as __newindex, so assignments to either kind of object are dropped without an error.
    static int ReadOnly(lua_State* L) {
        lua_settop(L, 0);
        return 0;
    }

    // ---- the message's ----
    static int MessageIndex(lua_State* L) {
        auto* held = static_cast<CLuaTickerManager::Message*>(UserdataOf(L, 1, kQvMessageClass));
        if (lua_type(L, 2) != LUA_TSTRING) return 0;
        std::string key = lua_tostring(L, 2);
        std::string lower = key;
        // Lower case is used only for the text field, so "Text" works as well as "text"; method
        // names below keep their exact case. The unsigned char parameter keeps tolower's argument
        // in its valid range.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower == "text") {
            if (!held || !*held) return 0;
            qv_LuaPushWideString(L, (*held)->text);
            return 1;
        }
        lua_getfield(L, LUA_REGISTRYINDEX, kQvMessageClass);
        lua_getfield(L, -1, "methods");
        lua_getfield(L, -1, key.c_str());
        return lua_isnil(L, -1) ? 0 : 1;
    }
    static int MessageText(lua_State* L) {
        const CLuaTickerMessage* message = Message(L);
        Count(L, 0);
        qv_LuaPushWideString(L, message->text);
        return 1;
    }
    static int MessageKind(lua_State* L) {
        const CLuaTickerMessage* message = Message(L);
        Count(L, 0);
        lua_pushnumber(L, message->kind);
        return 1;
    }
    static int MessageCollect(lua_State* L) {
        if (auto* held = static_cast<CLuaTickerManager::Message*>(UserdataOf(L, 1, kQvMessageClass)))
            held->~shared_ptr();
        return 0;
    }
    static int Name(lua_State* L) {
        lua_pushvalue(L, lua_upvalueindex(1));
        return 1;
    }

    // Builds the metatable with its "methods" table inside and leaves the Lua stack as it found
    // it.
    static void Register(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction index,
                         lua_CFunction length, lua_CFunction collect, const char* printed) {
        // Registering again replaces the class.
        lua_newtable(L);
        lua_newtable(L);
        for (const luaL_Reg* method = methods; method->name; ++method) {
            lua_pushcfunction(L, method->func);
            lua_setfield(L, -2, method->name);
        }
        lua_setfield(L, -2, "methods");
        lua_pushcfunction(L, index);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, &ReadOnly);
        lua_setfield(L, -2, "__newindex");
        lua_pushstring(L, printed);
        lua_pushcclosure(L, &Name, 1);
        lua_setfield(L, -2, "__tostring");
        // Messages pass null here and so get no length operator.
        if (length) {
            lua_pushcfunction(L, length);
            lua_setfield(L, -2, "__len");
        }
        lua_pushcfunction(L, collect);
        lua_setfield(L, -2, "__gc");
        lua_pushstring(L, name);
        lua_setfield(L, -2, "___typename");
        // Storing it under the class name is what lets luaL_getmetatable and the index functions
        // find it.
        lua_setfield(L, LUA_REGISTRYINDEX, name);
    }
};

// The classes must be registered before the object is made, or its metatable lookup would find
// nothing or an older class.
void CLuaTickerManager::PublishLua(lua_State* L) {
    static const luaL_Reg managerMethods[] = {
        {"get_messages", &TickerLua::GetMessages},
        {"add_messages", &TickerLua::AddMessages},
        {"has_override", &TickerLua::HasOverride},
        {"is_alarming", &TickerLua::IsAlarming},
        {"release_message", &TickerLua::ReleaseMessage},
        {"check_fluff", &TickerLua::CheckFluff},
        {"set_periodic_message", &TickerLua::SetPeriodicMessage},
        {"get_periodic_message", &TickerLua::GetPeriodicMessage},
        {nullptr, nullptr},
    };
    static const luaL_Reg messageMethods[] = {
        {"get_text", &TickerLua::MessageText},
        {"get_type", &TickerLua::MessageKind},
        {nullptr, nullptr},
    };
    TickerLua::Register(L, kQvManagerClass, managerMethods, &TickerLua::ManagerIndex, &TickerLua::ManagerLength,
                        &TickerLua::ManagerCollect, "Ticker");
    TickerLua::Register(L, kQvMessageClass, messageMethods, &TickerLua::MessageIndex, nullptr,
                        &TickerLua::MessageCollect, kQvMessageClass);
    // Made once and reused when publishing again, so older Lua objects and the new one share a
    // single box for the destructor to empty.
    if (!m_self) m_self = std::make_shared<CLuaTickerManager*>(this);
    void* cell = lua_newuserdata(L, sizeof(TickerLua::Box));
    new (cell) TickerLua::Box(m_self);
    luaL_getmetatable(L, kQvManagerClass);
    lua_setmetatable(L, -2);
    lua_setglobal(L, kQvTickerGlobal);
}
