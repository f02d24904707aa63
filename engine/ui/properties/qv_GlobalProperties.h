// The game-wide property container: the one through which game, menus and network share values. The
// menu system owns it; its host registers it here, so that libraries below the menus (the network
// players) can mark keys of it without reaching up.
//
// Threads: set and cleared on the main thread while nothing else uses it; reads are atomic.
#pragma once

class CZorvProperties;

// Registers the container (null: none any more).
void qv_Properties_SetGlobal(CZorvProperties* container);
// The registered container, or null.
CZorvProperties* qv_Properties_GetGlobal();
// Marks the named property of the global container changed, making it when absent; nothing without one.
void qv_Properties_MarkGlobalChanged(const char* name);
