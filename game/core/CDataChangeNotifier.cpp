/*
 * Holds raw listener pointers in a vector and calls them back by position, with the kind read from
 * GetDataKind at each call.
 */
#include "game/core/CDataChangeNotifier.h"

#include <algorithm>

CDataChangeNotifier::~CDataChangeNotifier() = default;

// A null listener is not stored, yet notifyNow still tells those already in the list.
void CDataChangeNotifier::AddListener(IDataChangeListener* listener, bool notifyNow) {
    if (listener) m_listeners.push_back(listener);
    if (notifyNow) NotifyListeners();
}

void CDataChangeNotifier::RemoveListener(IDataChangeListener* listener) {
    const auto entry = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (entry != m_listeners.end()) m_listeners.erase(entry);
}

void CDataChangeNotifier::NotifyListeners() {
    // By index: a listener may add another while it is told.
    for (std::size_t i = 0; i < m_listeners.size(); ++i) m_listeners[i]->OnDataChanged(GetDataKind());
}
