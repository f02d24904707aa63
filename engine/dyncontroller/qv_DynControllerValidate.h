// qv_DynControllerValidate: a walk that checks the dynamics controller's records against its pools, for
// tests and for checking builds.
//
// Every record the controller takes from one of its pools hangs in one list, and the lists link both
// ways (next, and back: the link that points at the record). What holds:
//   classes        each root class is its own base with no parent; each derived class names the class whose
//                  derived list holds it as parent and shares its base;
//   elements       each sits in its class's element list, names that class and its holder, and the holder's
//                  first word points back at it; every requested index has a request record;
//   locks, flush points and their events, dependencies and their nodes: linked both ways, an event names
//                  its point, a dependency's nodes name it;
//   pools          each pool has exactly as many records in use as the lists hold (none lost, none shared).
//
// Cost: one visit of every class, element, request, lock, flush event and dependency. Checking builds run
// it after every physics tick and at the controller's shut-down.
//
// Threads: the game-update thread, while no attribute is being set.
#pragma once

#include <string>

// The first broken rule, described; empty when the controller holds (or is not set up).
std::string qv_DynController_FindFault();
// Asserts that the controller holds (a checking build stops with the description; otherwise nothing runs).
void qv_DynController_Validate();
