// qv_AppLife: the application life-cycle manager, the one point through which platform life-cycle
// events reach the game.
//
// qvAppLifeManager is the platform-neutral interface; qvPlatform_AppLifeManager is this platform's.
// Engine start-up makes the one instance (which registers itself as the singleton); engine shut-down
// deletes it (which clears the singleton). The game's main loop calls Update on every pass. Nothing
// on this platform raises the events by itself: each event operation records what it records and
// forwards to its optional callback.
//
// Threads: main thread only.
#pragma once

#include "engine/system/text/qv_String.h"
#include "engine/system/time/qv_DateTime.h"

class qvAppLifeManager {
public:
    using EventCallback = void (*)();
    using ManagerCallback = void (*)(qvAppLifeManager* manager);

    // Zeroes both time stamps and the callbacks, and becomes the singleton.
    qvAppLifeManager();
    qvAppLifeManager(const qvAppLifeManager&) = delete;
    qvAppLifeManager& operator=(const qvAppLifeManager&) = delete;
    // Clears the singleton (when it is this instance).
    virtual ~qvAppLifeManager();

    // Once per main-loop pass.
    virtual void Update() = 0;
    // Store the local time in the first / second time stamp (SetToNow: its day of the year stays 0),
    // then call the first / second callback.
    virtual void RecordFirstEvent() = 0;
    virtual void RecordSecondEvent() = 0;
    // Call the third / fourth / fifth callback with the manager.
    virtual void NotifyThirdEvent() = 0;
    virtual void NotifyFourthEvent() = 0;
    virtual void NotifyFifthEvent() = 0;

    // The instance (null before engine start-up and after shut-down).
    static qvAppLifeManager* GetInstance();

    void SetFirstEventCallback(EventCallback callback) { m_first_callback = callback; }
    void SetSecondEventCallback(EventCallback callback) { m_second_callback = callback; }
    void SetThirdEventCallback(ManagerCallback callback) { m_third_callback = callback; }
    void SetFourthEventCallback(ManagerCallback callback) { m_fourth_callback = callback; }
    void SetFifthEventCallback(ManagerCallback callback) { m_fifth_callback = callback; }
    const QV::DateTime& GetFirstEventTime() const { return m_first_time; }
    const QV::DateTime& GetSecondEventTime() const { return m_second_time; }
    const QV::SStringTemplate<char>& GetText() const { return m_text; }

protected:
    QV::DateTime m_first_time;
    QV::DateTime m_second_time;
    QV::SStringTemplate<char> m_text;
    EventCallback m_first_callback;
    EventCallback m_second_callback;
    ManagerCallback m_third_callback;
    ManagerCallback m_fourth_callback;
    ManagerCallback m_fifth_callback;
};

// This platform's manager: Update does nothing; the events record and forward.
class qvPlatform_AppLifeManager : public qvAppLifeManager {
public:
    void Update() override;
    void RecordFirstEvent() override;
    void RecordSecondEvent() override;
    void NotifyThirdEvent() override;
    void NotifyFourthEvent() override;
    void NotifyFifthEvent() override;
};
