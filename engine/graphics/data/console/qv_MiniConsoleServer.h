// QV::CMiniConsoleServer: owns every mini console window, numbers them, routes the keyboard to the
// focused one and draws the active ones once a frame. It is the engine's print service (the script
// debugger stub is the other one). The engine makes it at start-up and deletes it at shut-down; the
// front end's and the race's frames run it after the end-of-frame service.
//
// Ids count up from 0 for the server's life and are never reused. Focus moves only to windows with a
// listener. With the developer console closed, Tab (scan code 15) moves an active focused window's focus
// to the next window and F2 (60) activates an inactive focused one.
//
// Threads: main thread only.
#pragma once

#include <memory>
#include <vector>

#include "engine/debugging/qv_IPrintService.h"
#include "engine/graphics/data/console/qv_MiniConsole.h"
#include "engine/system/objects/qv_Singleton.h"

class ICommandParser;

namespace QV {

class Renderer;

class CMiniConsoleServer : public Singleton<CMiniConsoleServer>, public IPrintService {
public:
    CMiniConsoleServer() = default;
    // The windows go with the server.
    ~CMiniConsoleServer() override = default;
    CMiniConsoleServer(const CMiniConsoleServer&) = delete;
    CMiniConsoleServer& operator=(const CMiniConsoleServer&) = delete;

    // ---- IPrintService ----
    void Open(int) override {}
    // Focus moves on first when id is focused (the window that gets it becomes active); then the window
    // goes. An unknown id changes nothing.
    void RemoveConsole(int id) override;
    IPrinter* GetConsole(int id) override { return Find(id); }

    // A window of lineCount lines titled "MiniConsole[<id>]\n"; its id.
    int CreateConsole(int lineCount);
    // A window whose entered lines go to the listener, which is told its server and id; -1 for no listener.
    int AttachConsole(ICommandParser* listener, int lineCount);
    int CreateConsoleFor(ICommandParser* listener, const char* title, int lineCount, float dx, float dy);
    // A width of -1 keeps the default 600.
    int CreateConsoleAt(int lineCount, float x, float y, float width);
    // The window goes without touching focus.
    void DestroyConsole(int id);
    CMiniConsole* Find(int id) const;

    void FocusNext();
    void FocusPrevious();
    int GetFocusedId() const { return m_focused; }
    bool IsFocusedChanged() const;
    void SetFocusedCaretShown(bool shown);
    void UpdateBlink();
    // The focused window's keys (above).
    void ProcessInput();
    // Every active window, in creation order.
    void Draw(Renderer* renderer);
    std::size_t GetCount() const { return m_entries.size(); }

private:
    struct Entry {
        int id;
        std::unique_ptr<CMiniConsole> window;
    };
    std::vector<Entry>::iterator At(int id);
    void Focus(bool forward);

    std::vector<Entry> m_entries;
    int m_focused = -1;
    int m_nextId = 0;
};

}  // namespace QV
