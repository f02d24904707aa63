// qv_LumpValidate: a walk that checks a lump tree's links whole, for tests and for checking builds.
//
// What holds in every subtree (qv_Lump.h draws the links):
//   each child names its parent as parent, and its prevLink is the link that holds it (the parent's
//   firstChild for the first child, the previous sibling's nextSibling after it), so that a child
//   unlinks itself in constant time; a subtree's root with a parent is held by the link it names;
//   a WORLD_DIRTY lump has only WORLD_DIRTY children, which lets the dirty marking stop at a dirty lump.
//
// Cost: one visit of every lump of the subtree. Checking builds run it over each hierarchy that an object
// file load builds; linking and unlinking assert their own links as they go.
//
// Threads: the thread that changes the tree (the scene graph is changed by one thread at a time).
#pragma once

#include <string>

namespace QV {
class Lump;
}

// The first broken rule, described with the lump's name; empty when the subtree holds (or is null).
std::string qv_Lump_FindTreeFault(const QV::Lump* root);
// Asserts that the subtree holds (a checking build stops with the description; otherwise nothing runs).
void qv_Lump_ValidateTree(const QV::Lump* root);
