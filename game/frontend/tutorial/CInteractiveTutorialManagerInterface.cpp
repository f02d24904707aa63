/*
 * Links the lesson scripts with the race and the player's saved progress. Initialise reads the
 * lesson counts from the script module and decides whether teaching starts; from then on gameplay
 * events are queued while the active flag is set, and scripts search the queue and report lessons
 * as learnt. Progress lives in the local profile's options tree and the active flag in the global
 * properties, so both are looked up on each use instead of being kept here. The event queue is the
 * object's own and is guarded by a mutex. The script methods mostly unpack arguments and call the
 * C++ method that does the work.
 */
#include "game/frontend/tutorial/CInteractiveTutorialManagerInterface.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/input/qv_ControlQueries.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_GlobalProperties.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/IMessageHandler.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/input/CInput.h"
#include "game/profile/CTutorialProgress.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

const QV::LuaClassMethod<CInteractiveTutorialManagerInterface> CInteractiveTutorialManagerInterface::kLuaMethods[] = {
    {"get_main_player_vehicle", &CInteractiveTutorialManagerInterface::get_main_player_vehicle},
    {"has_control_event_happened", &CInteractiveTutorialManagerInterface::has_control_event_happened},
    {"has_gameplay_event_happened", &CInteractiveTutorialManagerInterface::has_gameplay_event_happened},
    {"empty_gameplay_events", &CInteractiveTutorialManagerInterface::empty_gameplay_events},
    {"set_timer_active", &CInteractiveTutorialManagerInterface::set_timer_active},
    {"learn_sequence_lesson", &CInteractiveTutorialManagerInterface::learn_sequence_lesson},
    {"learn_concurrency_lesson", &CInteractiveTutorialManagerInterface::learn_concurrency_lesson},
    {"get_number_of_learnt_concurrency_lessons", &CInteractiveTutorialManagerInterface::get_number_of_learnt_concurrency_lessons},
    {"is_concurrency_lesson_learnt", &CInteractiveTutorialManagerInterface::is_concurrency_lesson_learnt},
    {"get_current_sequence_lesson", &CInteractiveTutorialManagerInterface::get_current_sequence_lesson},
    {"reset", &CInteractiveTutorialManagerInterface::reset},
    {"set_active", &CInteractiveTutorialManagerInterface::set_active},
    {"show_map_if_necessary", &CInteractiveTutorialManagerInterface::show_map_if_necessary},
    {"highlight_object_if_necessary", &CInteractiveTutorialManagerInterface::highlight_object_if_necessary},
    {"remove_highlighted_object", &CInteractiveTutorialManagerInterface::remove_highlighted_object},
    {"skip_tutorial", &CInteractiveTutorialManagerInterface::skip_tutorial},
    {"any_lesson_left", &CInteractiveTutorialManagerInterface::any_lesson_left},
    {"tutorial_complete", &CInteractiveTutorialManagerInterface::tutorial_complete},
    {"CacheCheckpointStateAndDisable", &CInteractiveTutorialManagerInterface::CacheCheckpointStateAndDisable},
    {"RestoreCheckpointStateFromCache", &CInteractiveTutorialManagerInterface::RestoreCheckpointStateFromCache},
    {nullptr, nullptr},
};

namespace {

constexpr const char* kModule = "interactive_tutorial";
constexpr const char* kInitialisingData = "get_initialising_data";
// Profile setting with the number of the next sequence lesson: it starts at 1, and -1 means that
// the sequence is finished.
constexpr const char* kNextSequenceLesson = "next_sequence_lesson";
constexpr const char* kLessonsLearnt = "concurrency_lessons_learnt";
// These three are names of global properties, hashed on each access by SetMenuBool and
// GetMenuBool.
constexpr const char* kActive = "interactive_tutorial_active";
constexpr const char* kInvalidate = "interactive_tutorial_invalidate";
constexpr const char* kForceFinish = "interactive_tutorial_force_finish";
// Set by the network menus while the session's game runs.
constexpr const char* kInNetworkGame = "in_network_game";
// The control event type that asks whether an action was pressed; every other type asks whether it
// is held down.
constexpr int kControlTriggered = 2;
// The learnt list is searched no deeper than a custom event.
constexpr int kSearchDepth = CInteractiveTutorialManagerInterface::kMaxMatchDepth;

// The race's game events the tutorial follows, by number.
constexpr int kGameEventCheckpoint = 1;
constexpr int kGameEventPlayerWasted = 3;
constexpr int kGameEventDoDamage = 4;
constexpr int kGameEventGetDamaged = 5;
constexpr int kGameEventPedKill = 6;
constexpr int kGameEventRecover = 9;

// Does nothing while there is no global property set, so a flag written too early is lost.
void SetMenuBool(const char* name, bool value) {
    if (CZorvProperties* global = qv_Properties_GetGlobal()) global->createProperty(qv_String_Crc32OrZero(name))->setBool(value);
}

bool GetMenuBool(const char* name) {
    const CZorvProperties* global = qv_Properties_GetGlobal();
    const CZorvProperty* property = global ? global->findProperty(qv_String_Crc32OrZero(name)) : nullptr;
    // A missing property set or a missing property reads as false.
    return property && property->getBool();
}

const QV::CDataObject* NamedChild(const QV::CDataObject& node, std::string_view name) {
    const auto& named = node.GetNamedChildren();
    // Looks the child up without creating it, so a search leaves queued events and queries
    // unchanged.
    const auto found = named.find(name);
    return found != named.end() ? found->get() : nullptr;
}

// Whether the event holds every child of the query with an equal value, tables within tables to the depth.
bool Holds(const QV::CDataObject& event, const QV::CDataObject& query, int depth) {
    // A query nested deeper than the limit counts as not matching, which also bounds the
    // recursion.
    if (depth > CInteractiveTutorialManagerInterface::kMaxMatchDepth) return false;
    const auto same = [depth](const QV::CDataObject* have, const QV::CDataObject& want) {
        if (!have) return false;
        // A table matches only a table and a plain value only a plain value; the depth grows by
        // one for each table entered.
        if (want.IsTable()) return have->IsTable() && Holds(*have, want, depth + 1);
        return !have->IsTable() && have->Equals(want);
    };
    // Only the query's children are checked, so extra ones in the event do no harm: a query {id =
    // 7, a = 1} matches an event {id = 7, a = 1, b = 2}, but not {id = 7, b = 2}.
    for (const auto& child : query.GetNamedChildren())
        if (!same(NamedChild(event, child->GetName()), *child)) return false;
    const auto& listed = query.GetListedChildren();
    for (std::size_t i = 0; i < listed.size(); ++i) {
        // List elements are compared position by position. A gap in the query asks for nothing,
        // while a position past the end of the event's list is a mismatch.
        if (!listed[i]) continue;
        const auto& theirs = event.GetListedChildren();
        if (!same(i < theirs.size() ? theirs[i].get() : nullptr, *listed[i])) return false;
    }
    return true;
}

// Whether an integer node equal to the lesson lies anywhere below the node (depth first).
bool HoldsLesson(const QV::CDataObject& node, std::int32_t lesson, int depth) {
    if (depth > kSearchDepth) return false;
    // An integer node settles the answer for its branch. Nodes of other types can only match
    // through their children, so a lesson number stored as text is not found.
    if (node.GetType() == QV::CDataObject::kInt) return node.GetInt() == lesson;
    for (const auto& child : node.GetListedChildren())
        if (child && HoldsLesson(*child, lesson, depth + 1)) return true;
    for (const auto& child : node.GetNamedChildren())
        if (HoldsLesson(*child, lesson, depth + 1)) return true;
    return false;
}

std::uint32_t ElementCount(const QV::CDataObject* list) {
    // Counts the top-level list elements only, whereas HoldsLesson also looks inside nested
    // tables. A missing node or one that is no table counts as 0.
    return list && list->IsTable() ? static_cast<std::uint32_t>(list->GetListedChildren().size()) : 0;
}

// The lesson module's count of that name; 0 when it has none.
double CountField(lua_State* L, int table, const char* name) {
    lua_getfield(L, table, name);
    // lua_isnumber also accepts a string that converts to a number, so "3" counts as 3. The pop
    // below keeps the stack balanced in either case.
    const double value = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
    lua_pop(L, 1);
    return value;
}

QV::ILuaStateProvider* MenusOf(IGameApplication* application) {
    CGameUI* ui = application ? application->GetGameUI() : nullptr;
    // Null at any step of the chain gives null, and the tutorial then runs without scripts.
    return ui ? ui->GetLuaContext() : nullptr;
}

// The application's input action table the race's tutorials get.
CInput* g_input = nullptr;

std::unique_ptr<IInteractiveTutorial> MakeTutorial(IInteractiveTutorialRace& race) {
    // The application is looked up when a race asks for its tutorial, not at installation; the
    // input table is the one last installed.
    return std::make_unique<CInteractiveTutorialManagerInterface>(race, IGameApplication::GetInstance(), g_input);
}

}  // namespace

int InteractiveTutorial_CodeOfGameEvent(int gameEvent) {
    // Maps the race's numbering to the codes the scripts use: game event 1 becomes
    // kTutorialPassCheckpoint, while 2 has no case and gives 0, which QueueVehicleEvent takes as
    // nothing to teach.
    switch (gameEvent) {
        case kGameEventCheckpoint: return kTutorialPassCheckpoint;
        case kGameEventPlayerWasted: return kTutorialGetWasted;
        case kGameEventDoDamage: return kTutorialDoDamage;
        case kGameEventGetDamaged: return kTutorialGetDamaged;
        case kGameEventPedKill: return kTutorialKillPed;
        case kGameEventRecover: return kTutorialRecovery;
        default: return 0;
    }
}

void InteractiveTutorial_Install(CInput* input) {
    g_input = input;
    // Installing a null input removes the factory again, so MakeTutorial is not used without an
    // action table.
    InteractiveTutorial_SetFactory(input ? &MakeTutorial : nullptr);
}

CInteractiveTutorialManagerInterface::CInteractiveTutorialManagerInterface(IInteractiveTutorialRace& race,
                                                                           IGameApplication* application, CInput* input)
    : CInteractiveTutorialManagerInterface(race, application, input, MenusOf(application)) {}

CInteractiveTutorialManagerInterface::CInteractiveTutorialManagerInterface(IInteractiveTutorialRace& race,
                                                                           IGameApplication* application, CInput* input,
                                                                           QV::ILuaStateProvider* lua)
    : m_race(race), m_application(application), m_input(input), m_lua(lua) {
    // Scripts can reach the object from here on. The Lua state has to outlive it, because the
    // destructor clears the global there.
    if (m_lua) SetGlobal(*m_lua, kGlobalName, this);
}

CInteractiveTutorialManagerInterface::~CInteractiveTutorialManagerInterface() {
    // The global goes first, so that no script can find the object while its queue is being
    // emptied.
    if (m_lua) {
        QV::CStack stack(*m_lua);
        stack.clearGlobal(kGlobalName);
    }
    const std::lock_guard<std::mutex> hold(m_lock);
    m_events.clear();
}

QV::CDataObject* CInteractiveTutorialManagerInterface::Progress() const {
    // Fetched anew for each operation, so a change of profile is noticed and no old tree pointer
    // is kept. Null means no application or no local profile, and every caller has to allow for
    // that.
    LocalProfileTrees trees;
    if (!m_application || !m_application->GetLocalProfile(0, &trees)) return nullptr;
    return trees.options;
}

// ---- progress ----------------------------------------------------------------------------------------------

std::int32_t CInteractiveTutorialManagerInterface::GetCurrentSequenceLesson() {
    QV::CDataObject* progress = Progress();
    // Without a profile the answer is lesson 1, although LearnSequenceLesson cannot store anything
    // in that case.
    return progress ? ProfileSetting_GetInt(*progress, kNextSequenceLesson) : 1;
}

std::uint32_t CInteractiveTutorialManagerInterface::GetLearntConcurrencyCount() {
    QV::CDataObject* progress = Progress();
    return progress ? ElementCount(progress->FindChild(kLessonsLearnt)) : 0;
}

bool CInteractiveTutorialManagerInterface::IsConcurrencyLessonLearnt(std::int32_t lesson) {
    QV::CDataObject* progress = Progress();
    const QV::CDataObject* learnt = progress ? progress->FindChild(kLessonsLearnt) : nullptr;
    // The search starts at the list node itself with depth 0 and covers named children as well as
    // listed ones.
    return learnt && HoldsLesson(*learnt, lesson, 0);
}

void CInteractiveTutorialManagerInterface::LearnSequenceLesson(std::int32_t lesson) {
    QV::CDataObject* progress = Progress();
    if (!progress) return;
    const std::int32_t next = ProfileSetting_GetInt(*progress, kNextSequenceLesson);
    // Progress only moves forward, and a finished sequence (-1) stays finished. With next at 3,
    // reporting lesson 3 or 2 changes nothing, while 4 moves it on.
    if (next < 0 || next >= lesson) return;
    // The number given is the lesson to come next, so one past the last means the end: with 5
    // lessons, 5 is stored as 5 and 6 as -1. The sum is done in 64 bits because the count may be
    // the largest 32-bit value, where adding 1 would overflow.
    const std::int32_t moved =
        static_cast<std::int64_t>(lesson) == static_cast<std::int64_t>(m_sequenceLessons) + 1 ? -1 : lesson;
    ProfileSetting_SetInt(*progress, kNextSequenceLesson, moved);
    if (m_application) {
        char line[96];
        std::snprintf(line, sizeof line, "Interactive tutorial: next sequence lesson %d (was %d)", moved, next);
        m_application->SessionLog(line, true, false);
    }
}

void CInteractiveTutorialManagerInterface::LearnConcurrencyLesson(std::int32_t lesson) {
    QV::CDataObject* progress = Progress();
    // A lesson is stored once only. AnyLessonLeft compares the length of this list with the number
    // of lessons, so a duplicate would make the tutorial look finished too early.
    if (!progress || IsConcurrencyLessonLearnt(lesson)) return;
    QV::CDataObject* learnt = progress->FindOrCreateChild(kLessonsLearnt);
    if (QV::CDataObject* element = learnt ? PlayerProfile_AppendElement(*learnt) : nullptr) element->SetInt(lesson);
}

void CInteractiveTutorialManagerInterface::ResetProgress() {
    QV::CDataObject* progress = Progress();
    if (!progress) return;
    if (QV::CDataObject* learnt = progress->FindChild(kLessonsLearnt); learnt && learnt->IsTable()) {
        // Element 0 stays: the count is 1 from now on when anything had been learnt.
        for (std::uint32_t n = ElementCount(learnt); n-- > 1;) {
            // Runs from the back, so a removal cannot shift an index still to be visited: a list
            // of 4 detaches elements 3, 2 and 1.
            if (QV::CDataObject* element = learnt->GetChildByIndex(n)) element->Detach();
        }
    }
    // Also restarts a sequence that had ended at -1, which LearnSequenceLesson would refuse to
    // move.
    ProfileSetting_SetInt(*progress, kNextSequenceLesson, 1);
}

void CInteractiveTutorialManagerInterface::SkipTutorial() {
    QV::CDataObject* progress = Progress();
    // Without a profile nothing happens at all; not even the active flag is cleared.
    if (!progress) return;
    SetMenuBool(kInvalidate, true);
    SetMenuBool(kActive, false);
    std::vector<std::int32_t> missing;
    // Concurrency lessons are numbered from 1 up to and including the count. With 3 lessons of
    // which 2 is learnt, the missing ones are 1 and 3, and they are appended in that order.
    for (std::uint32_t lesson = 1; lesson <= m_concurrencyLessons; ++lesson) {
        if (!IsConcurrencyLessonLearnt(static_cast<std::int32_t>(lesson))) missing.push_back(static_cast<std::int32_t>(lesson));
    }
    // Written directly, since LearnSequenceLesson stores -1 only when it is given the number after
    // the last lesson.
    ProfileSetting_SetInt(*progress, kNextSequenceLesson, -1);
    for (const std::int32_t lesson : missing) LearnConcurrencyLesson(lesson);
    SetMenuBool(kInvalidate, true);
    // Set only on a skip; SetActive(false) ends the teaching without raising this flag.
    SetMenuBool(kForceFinish, true);
}

bool CInteractiveTutorialManagerInterface::AnyLessonLeft(int type) {
    QV::CDataObject* progress = Progress();
    if (!progress) return false;
    const std::int32_t next = ProfileSetting_GetInt(*progress, kNextSequenceLesson);
    // With 5 lessons, a next lesson of 5 still leaves one to do, while -1 leaves none.
    const bool sequence = next >= 0 && next <= m_sequenceLessons;
    // Compares amounts only and does not check which lessons are in the list; the duplicate check
    // in LearnConcurrencyLesson keeps the amount meaningful.
    const bool concurrency = GetLearntConcurrencyCount() < m_concurrencyLessons;
    switch (type) {
        case kSequence: return sequence;
        case kConcurrency: return concurrency;
        case kAnyLesson: return sequence || concurrency;
        default: return false;
    }
}

void CInteractiveTutorialManagerInterface::SetActive(bool on) {
    // The invalidate flag is raised on every call, even when the active flag already has the
    // wanted value.
    SetMenuBool(kInvalidate, true);
    SetMenuBool(kActive, on);
}

// The flag is held in the global properties and not in the object, so whatever else writes that
// property decides whether events are queued.
bool CInteractiveTutorialManagerInterface::IsActive() const { return GetMenuBool(kActive); }

void CInteractiveTutorialManagerInterface::Deactivate() { SetActive(false); }

void CInteractiveTutorialManagerInterface::Initialise() {
    if (m_lua) {
        QV::CStack stack(*m_lua);
        lua_State* L = stack.getState();
        // The stack height is noted so that every outcome below, with its results or error
        // message, can be dropped in one step.
        const int top = lua_gettop(L);
        lua_getglobal(L, "require");
        lua_pushstring(L, kModule);
        // A failed call leaves its error message on top of the stack, where the log below picks it
        // up.
        bool ok = lua_pcall(L, 1, 1, 0) == 0 && lua_istable(L, -1);
        if (ok) {
            // If the module has no such function, nil is called, and lua_pcall reports that as an
            // ordinary failure.
            lua_getfield(L, -1, kInitialisingData);
            ok = lua_pcall(L, 0, 1, 0) == 0 && lua_istable(L, -1);
        }
        if (ok) {
            const int data = lua_gettop(L);
            // Counts from a script: held to what the counters take, a negative one counting as none.
            const std::int32_t sequence = qv_LuaNumberToS32Saturated(CountField(L, data, "number_of_sequence_lessons"));
            const std::int32_t concurrency = qv_LuaNumberToS32Saturated(CountField(L, data, "number_of_concurrency_lessons"));
            // The counts must be set before AnyLessonLeft is asked further down, because it
            // measures the saved progress against them. If the script fails, they keep the values
            // they had.
            SetLessonCounts(std::max(sequence, 0), static_cast<std::uint32_t>(std::max(concurrency, 0)));
        } else {
            // The top of the stack is the error message after a failed call, or else the value
            // that was not a table.
            qv_Log("Interactive tutorial: %s.%s gave no lessons: %s", kModule, kInitialisingData,
                   lua_isstring(L, -1) ? lua_tostring(L, -1) : "no table");
        }
        lua_settop(L, top);
    }
    const GameSetupData* setup = m_application ? m_application->GetGameSetup() : nullptr;
    // Without setup data the race is treated as a career race.
    const std::int32_t mode = setup ? setup->raceOptions.menuReturn : kQvMenuReturnCareer;
    const bool automated = m_application && m_application->GetAutomatedTasks();
    bool start = false;
    if (mode == kQvMenuReturnTutorial) {
        // The tutorial's own race starts teaching without looking at the profile or at the lessons
        // left; only automated tasks prevent it.
        start = !automated;
    } else if (Progress()) {
        // A race of a network session is never a career's, whatever return its menus left: nobody there is
        // taught (its HUD runs no lesson, and the queue would only fill until its oldest events went).
        start = AnyLessonLeft(kAnyLesson) && mode == kQvMenuReturnCareer && !automated && !GetMenuBool(kInNetworkGame);
    }
    // When teaching does not start, the active flag is left as it was rather than cleared.
    if (!start) return;
    SetActive(true);
    if (m_application) {
        char line[128];
        std::snprintf(line, sizeof line, "Interactive tutorial: on at the race start (%s), next sequence lesson %d of %d",
                      mode == kQvMenuReturnTutorial ? "the tutorial's race" : "lessons left", GetCurrentSequenceLesson(),
                      m_sequenceLessons);
        m_application->SessionLog(line, true, false);
    }
}

// ---- events --------------------------------------------------------------------------------------------------

void CInteractiveTutorialManagerInterface::Enqueue(std::unique_ptr<QV::CDataObject> event) {
    const std::lock_guard<std::mutex> hold(m_lock);
    // A full queue gives up its oldest event for the new one, so its length never passes
    // kMaxQueuedEvents. The message is logged for the first loss only, and later losses are just
    // counted.
    if (m_events.size() >= kMaxQueuedEvents) {
        if (m_dropped++ == 0) qv_Log("Interactive tutorial: no lesson takes the gameplay events; the oldest are dropped");
        m_events.pop_front();
    }
    m_events.push_back(std::move(event));
}

void CInteractiveTutorialManagerInterface::AddGameplayEvent(const QV::CDataObject& event) {
    // Events that arrive while the tutorial is inactive are dropped, not kept for later.
    if (!IsActive()) return;
    // The caller's event is copied before Enqueue takes the lock, which keeps the time under the
    // lock short.
    Enqueue(std::make_unique<QV::CDataObject>(event));
}

int CInteractiveTutorialManagerInterface::QueueVehicleEvent(int gameEvent, std::int32_t playerId) {
    const int code = InteractiveTutorial_CodeOfGameEvent(gameEvent);
    // The negative check comes before the comparison because a negative main player id means that
    // none is set; otherwise an event with player id -1 would match it.
    if (code == 0 || m_mainPlayerId < 0 || playerId != m_mainPlayerId || !IsActive()) return 0;
    auto event = std::make_unique<QV::CDataObject>();
    // The event carries nothing but its code, which is all FindGameplayEvent compares for codes
    // other than the custom one.
    event->FindOrCreateChild("id")->SetInt(code);
    Enqueue(std::move(event));
    // The result is 0 whether or not an event was queued, so callers cannot tell the two apart by
    // it.
    return 0;
}

bool CInteractiveTutorialManagerInterface::FindGameplayEvent(const QV::CDataObject& query, QV::CDataObject* found) {
    const QV::CDataObject* id = NamedChild(query, "id");
    // A query without a plain "id" finds nothing; has_gameplay_event_happened relies on this when
    // it was given an unusable argument.
    if (!id || id->IsTable()) return false;
    const int code = id->GetInt();
    const std::lock_guard<std::mutex> hold(m_lock);
    // Searches from the oldest event and returns the first match without removing it, so the same
    // query succeeds again until the queue is emptied or the event is pushed out.
    for (const auto& event : m_events) {
        const QV::CDataObject* its = NamedChild(*event, "id");
        if (!its || its->IsTable() || its->GetInt() != code) continue;
        // For ordinary events the id is enough and further fields of the query are ignored. Custom
        // events share one id, so there the whole query has to match.
        if (code == kTutorialCustomEvent && !Holds(*event, query, 0)) continue;
        // Copied while the lock is held, because the queued event may be gone as soon as the lock
        // is released.
        if (found) *found = *event;
        return true;
    }
    return false;
}

std::size_t CInteractiveTutorialManagerInterface::EmptyGameplayEvents() {
    const std::lock_guard<std::mutex> hold(m_lock);
    const std::size_t count = m_events.size();
    // Leaves the dropped count alone, so the message about lost events does not come again after
    // the queue has been emptied.
    m_events.clear();
    return count;
}

std::size_t CInteractiveTutorialManagerInterface::GetQueuedEventCount() {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_events.size();
}

std::size_t CInteractiveTutorialManagerInterface::GetDroppedEventCount() {
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_dropped;
}

void CInteractiveTutorialManagerInterface::SetMainVehicle(CVehicle* vehicle, std::int32_t playerId) {
    // The pointer is only borrowed: whoever removes the vehicle must set another or null here
    // first. The id decides whose events are queued, so both have to be set together.
    m_vehicle = vehicle;
    m_mainPlayerId = playerId;
}

void CInteractiveTutorialManagerInterface::PublishTutorialEnums() {
    if (!m_lua) return;
    // The stack object gives access to the menus' state while the enum tables are written into it.
    QV::CStack stack(*m_lua);
    InteractiveTutorial_SetEnumTables(stack.getState(), 0);
}

// ---- script methods ----------------------------------------------------------------------------------------

int CInteractiveTutorialManagerInterface::get_main_player_vehicle(IStack& stack) {
    // Without a main vehicle the script gets nil.
    CVehicle::PushOrNil(stack, m_vehicle);
    return 1;
}

int CInteractiveTutorialManagerInterface::has_control_event_happened(IStack& stack) {
    qvS32 type = 0;
    std::string name;
    // The order of the reads is the order of the arguments: the event type first, then the
    // action's name.
    stack.get_qvS32(type).get_textAsString(name);
    const int action = m_input ? m_input->GetActionIndex(name) : 0;
    // A main player without a record in the race is asked on every slot (-1).
    const int slot = m_race.GetControllerSlotOf(m_vehicle);
    // Index 0 stands for no action, so an unknown name or a missing input table answers false
    // without asking the controls.
    const bool happened = action > 0 && (type == kControlTriggered ? qv_Control_IsActionPressed(action, slot) != 0
                                                                    : qv_Control_IsActionDown(action, slot) != 0);
    stack.push_qvBool(happened);
    return 1;
}

int CInteractiveTutorialManagerInterface::has_gameplay_event_happened(IStack& stack) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    QV::CDataObject query;
    if (lua_gettop(L) >= 1 && lua_type(L, 1) == LUA_TNUMBER) {
        // A plain number is short for a query table with just that id. With the custom event's
        // number, no other field is asked for, so its id alone decides.
        query.FindOrCreateChild("id")->SetInt(qv_LuaNumberToS32Saturated(lua_tonumber(L, 1)));
    } else if (lua_gettop(L) >= 1 && lua_istable(L, 1)) {
        // The reader works on the top of the stack, so it is given a second reference to the
        // table.
        lua_pushvalue(L, 1);
        std::string refusal;
        // A table from a script is read no deeper than a match looks.
        if (!query.FromLuaTopLimited(L, kMaxMatchDepth, &refusal)) query = QV::CDataObject();
        lua_settop(L, 1);
    }
    lua_settop(L, 0);
    QV::CDataObject found;
    if (FindGameplayEvent(query, &found)) {
        // The script receives the event itself as a table, which counts as true and lets it read
        // the fields; otherwise it gets false.
        found.PushLuaTable(L);
    } else {
        lua_pushboolean(L, 0);
    }
    return 1;
}

int CInteractiveTutorialManagerInterface::empty_gameplay_events(IStack&) {
    EmptyGameplayEvents();
    return 0;
}

int CInteractiveTutorialManagerInterface::set_timer_active(IStack& stack) {
    bool on = false;
    stack.get_qvBool(on);
    // The message toggles the timer and does not carry the wanted state, so it is posted only when
    // the two differ: asking for on while the timer runs posts nothing.
    if (on != m_race.IsRaceTimerRunning() && m_application) m_application->PostMessage(kGameMessageToggleRaceTimer);
    return 0;
}

int CInteractiveTutorialManagerInterface::learn_sequence_lesson(IStack& stack) {
    qvS32 lesson = 0;
    stack.get_qvS32(lesson);
    // The number is taken as the next lesson to show, so a script that has just finished lesson 2
    // passes 3.
    LearnSequenceLesson(lesson);
    return 0;
}

int CInteractiveTutorialManagerInterface::learn_concurrency_lesson(IStack& stack) {
    qvS32 lesson = 0;
    stack.get_qvS32(lesson);
    LearnConcurrencyLesson(lesson);
    return 0;
}

int CInteractiveTutorialManagerInterface::get_number_of_learnt_concurrency_lessons(IStack& stack) {
    stack.push_qvS32(static_cast<qvS32>(GetLearntConcurrencyCount()));
    return 1;
}

int CInteractiveTutorialManagerInterface::is_concurrency_lesson_learnt(IStack& stack) {
    qvS32 lesson = 0;
    stack.get_qvS32(lesson);
    stack.push_qvBool(IsConcurrencyLessonLearnt(lesson));
    return 1;
}

int CInteractiveTutorialManagerInterface::get_current_sequence_lesson(IStack& stack) {
    stack.push_qvS32(GetCurrentSequenceLesson());
    return 1;
}

int CInteractiveTutorialManagerInterface::reset(IStack&) {
    ResetProgress();
    return 0;
}

int CInteractiveTutorialManagerInterface::set_active(IStack& stack) {
    bool on = false;
    stack.get_qvBool(on);
    SetActive(on);
    return 0;
}

int CInteractiveTutorialManagerInterface::show_map_if_necessary(IStack&) {
    // The race gets the vehicle as stored, which may be null if no main vehicle was set.
    m_race.ShowMapOf(m_vehicle);
    return 0;
}

int CInteractiveTutorialManagerInterface::highlight_object_if_necessary(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    m_race.HighlightLevelObject(name.c_str());
    return 0;
}

int CInteractiveTutorialManagerInterface::remove_highlighted_object(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    m_race.RemoveHighlightedObject(name.c_str());
    return 0;
}

int CInteractiveTutorialManagerInterface::skip_tutorial(IStack&) {
    SkipTutorial();
    return 0;
}

int CInteractiveTutorialManagerInterface::any_lesson_left(IStack& stack) {
    qvS32 type = kAnyLesson;
    // The argument is optional: without one the question covers both kinds of lesson. A type that
    // is not known gives false.
    if (stack.size() >= 1) stack.get_qvS32(type);
    stack.push_qvBool(AnyLessonLeft(type));
    return 1;
}

int CInteractiveTutorialManagerInterface::tutorial_complete(IStack&) { return 0; }

int CInteractiveTutorialManagerInterface::CacheCheckpointStateAndDisable(IStack&) {
    // The race object keeps the display state, not this one, so RestoreCheckpointStateFromCache
    // has to be called during the same race to bring it back.
    m_race.HideCheckpointsKeepingDisplay();
    return 0;
}

int CInteractiveTutorialManagerInterface::RestoreCheckpointStateFromCache(IStack&) {
    m_race.RestoreKeptCheckpointDisplay();
    return 0;
}
