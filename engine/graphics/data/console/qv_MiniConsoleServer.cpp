// The mini console server: the windows' list, their ids and focus, and the per-frame input and drawing.
#include "engine/graphics/data/console/qv_MiniConsoleServer.h"

#include "engine/debugging/qv_ICommandParser.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/input/qv_TypedChars.h"
#include "engine/system/console/qv_ConsoleEditor.h"

#include <algorithm>
#include <cstdio>

namespace QV {

namespace {

constexpr int kServerKeyTab = 15;
constexpr int kServerKeyF2 = 60;
constexpr std::size_t kServerTitleChars = 64;

}  // namespace

// Gives an iterator for erasing. Adding or erasing an entry can invalidate it, so don't keep it
// past either. An unknown id gives end().
std::vector<CMiniConsoleServer::Entry>::iterator CMiniConsoleServer::At(int id) {
    return std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
}

// Returns null for an id that was never given out or whose window is gone. The pointer survives
// growth of the list, because each entry holds its window through a unique_ptr, but it dies with
// the entry.
CMiniConsole* CMiniConsoleServer::Find(int id) const {
    for (const Entry& e : m_entries) {
        if (e.id == id) return e.window.get();
    }
    return nullptr;
}

int CMiniConsoleServer::CreateConsole(int lineCount) {
    auto window = std::make_unique<CMiniConsole>(lineCount);
    const int id = m_nextId++;
    char title[kServerTitleChars];
    std::snprintf(title, sizeof title, "MiniConsole[%d]\n", id);
    window->SetTitle(title);
    m_entries.push_back({id, std::move(window)});
    return id;
}

int CMiniConsoleServer::AttachConsole(ICommandParser* listener, int lineCount) {
    // Refused before a window is made, so a null listener uses up no id.
    if (!listener) return -1;
    const int id = CreateConsole(lineCount);
    // The window is already in the list here, so the listener can look up its id from inside
    // setOutput.
    listener->setOutput(this, id);
    Find(id)->SetListener(listener);
    return id;
}

int CMiniConsoleServer::CreateConsoleFor(ICommandParser* listener, const char* title, int lineCount, float dx, float dy) {
    const int id = AttachConsole(listener, lineCount);
    // A null listener gives id -1, which no window has, so the title and offset are skipped and -1
    // is returned.
    if (CMiniConsole* window = Find(id)) {
        window->SetTitle(title);
        window->MovePosition(dx, dy);
    }
    return id;
}

int CMiniConsoleServer::CreateConsoleAt(int lineCount, float x, float y, float width) {
    const int id = CreateConsole(lineCount);
    CMiniConsole* window = Find(id);
    window->SetPosition(x, y);
    if (width != -1.0f) window->SetWidth(width);
    window->ResetHeight();
    return id;
}

void CMiniConsoleServer::RemoveConsole(int id) {
    auto it = At(id);
    if (it == m_entries.end()) return;
    // Focus moves while the window is still listed, so the search starts from its place. If no
    // other window has a listener, m_focused keeps the removed id, and the next Focus call takes
    // the branch for a missing window.
    if (id == m_focused) {
        FocusNext();
        if (m_focused != id) {
            if (CMiniConsole* next = Find(m_focused)) next->SetActive(true);
        }
    }
    m_entries.erase(At(id));
}

void CMiniConsoleServer::DestroyConsole(int id) {
    auto it = At(id);
    if (it != m_entries.end()) m_entries.erase(it);
}

void CMiniConsoleServer::Focus(bool forward) {
    const int count = static_cast<int>(m_entries.size());
    if (count == 0) return;
    int from = -1;
    for (int i = 0; i < count; ++i) {
        if (m_entries[static_cast<std::size_t>(i)].id == m_focused) from = i;
    }
    if (from < 0) {
        // The focused window is gone: the first listener window after its id, else the first one.
        const Entry* pick = nullptr;
        // Entries are in ascending id order, so the first id above m_focused is the nearest. With
        // focus on a removed 2 and listeners on 0, 1 and 4, pick starts as 0 and ends as 4. The
        // initial focus of -1 also comes here and takes the first listener window, whichever the
        // direction.
        for (const Entry& e : m_entries) {
            if (!e.window->GetListener()) continue;
            if (e.id > m_focused) {
                pick = &e;
                break;
            }
            if (!pick) pick = &e;
        }
        if (pick) m_focused = pick->id;
        return;
    }
    for (int step = 1; step <= count; ++step) {
        // The added count keeps a backward step in range: from 0 of 3, (-1 % 3 + 3) % 3 = 2. The
        // last step returns to the start, so a sole listener window keeps its focus.
        const int i = ((from + (forward ? step : -step)) % count + count) % count;
        const Entry& e = m_entries[static_cast<std::size_t>(i)];
        if (e.window->GetListener()) {
            m_focused = e.id;
            return;
        }
    }
}

void CMiniConsoleServer::FocusNext() { Focus(true); }
void CMiniConsoleServer::FocusPrevious() { Focus(false); }

bool CMiniConsoleServer::IsFocusedChanged() const {
    const CMiniConsole* window = Find(m_focused);
    return window && window->IsChanged();
}

void CMiniConsoleServer::SetFocusedCaretShown(bool shown) {
    if (CMiniConsole* window = Find(m_focused)) window->SetCaretShown(shown);
}

void CMiniConsoleServer::UpdateBlink() {
    for (Entry& e : m_entries) e.window->UpdateBlink();
}

// Creating a window doesn't focus it. Until FocusNext or FocusPrevious has picked one, no window
// is found here and F2 does nothing.
void CMiniConsoleServer::ProcessInput() {
    CMiniConsole* window = Find(m_focused);
    if (!window) return;
    // An open developer console blocks only the Tab and F2 handling here; an active window still
    // gets its ProcessInput call.
    const bool free = !qv_Console_IsOpen();
    if (window->IsActive()) {
        if (free && qv_Input_IsKeyPressed(kServerKeyTab)) {
            // Pending characters are dropped before the switch, so the next window doesn't receive
            // what was typed for this one.
            qv_Input_FlushTypedChars();
            window->SetActive(false);
            FocusNext();
            if (CMiniConsole* next = Find(m_focused)) next->SetActive(true);
            return;
        }
        // The window may deactivate itself on F2 in this call. The activating F2 test is in the
        // other branch, so the same press can't reopen it at once.
        window->ProcessInput();
    } else if (free && qv_Input_IsKeyPressed(kServerKeyF2)) {
        qv_Input_FlushTypedChars();
        window->SetActive(true);
    }
}

void CMiniConsoleServer::Draw(Renderer* renderer) {
    for (Entry& e : m_entries) {
        if (e.window->IsActive()) e.window->Draw(renderer);
    }
}

}  // namespace QV
