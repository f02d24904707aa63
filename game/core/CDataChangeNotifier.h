// The data-change notice: a notifier (the camera set-up manager) tells its listeners (the application,
// the game camera grip) that its data changed, with the kind of data it holds.
//
// Listeners are kept in the order they were added; one added twice is told twice, and a removal takes
// out its first entry only. A notifier does not own its listeners: each removes itself before it goes.
//
// Threads: main thread only.
#pragma once

#include <vector>

class IDataChangeListener {
public:
    // The notifier's data changed; reason is the notifier's data kind.
    virtual void OnDataChanged(int reason) = 0;
    virtual ~IDataChangeListener() = default;
};

class CDataChangeNotifier {
public:
    virtual ~CDataChangeNotifier();
    // The kind of data this notifier reports (asked afresh for every listener told).
    virtual int GetDataKind() const { return 0; }

    // Appends the listener; with notifyNow every listener is told at once.
    void AddListener(IDataChangeListener* listener, bool notifyNow);
    // Takes out the listener's first entry (nothing when it has none).
    void RemoveListener(IDataChangeListener* listener);
    // Tells every listener, in order.
    void NotifyListeners();

private:
    std::vector<IDataChangeListener*> m_listeners;
};
