// CPedGroups: the pedestrian manager's groups by upper-case name, and the groups that the group scripts
// declared but that are not entered yet.
//
// Order of use: every group script adds its group with AddPending and fills it; CommitPending enters them
// (of two groups of one name the greater "Version" wins, the first on a tie); LinkTypes adds the types to
// the groups of their categories and resolves every group. From then on the groups are only read.
//
// Groups sit at stable addresses: a group script's table stays bound to its group, so a group that loses
// to another of its name is kept (unreachable by name) until the collection goes.
//
// Threads: the thread that loads the ped types and spawns the peds.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/pedtypes/CPedGroup.h"

class CPedGroups {
public:
    // A new pending group (the defaults) named by the part of moduleName after its last ".", in upper case.
    CPedGroup& AddPending(const std::string& moduleName);
    // Enters the pending groups in the order they were added; the pending list is empty afterwards.
    void CommitPending();
    // Each definition's categories in list order join their groups (made when missing) through AddType,
    // then every group is resolved in name order. The totals start again from 0 on every call.
    void LinkTypes(const PedTypeList& definitions);
    // The group of that name (case ignored), or null.
    CPedGroup* Find(const char* name) const;
    // The group of that name (case ignored), made empty when missing.
    CPedGroup& FindOrCreate(const char* name);
    // Every group goes, pending ones too.
    void Clear();

    std::size_t Size() const { return m_groups.size(); }
    std::size_t PendingCount() const { return m_pending.size(); }

private:
    std::map<std::string, std::unique_ptr<CPedGroup>> m_groups;
    std::vector<std::unique_ptr<CPedGroup>> m_pending;
    std::vector<std::unique_ptr<CPedGroup>> m_replaced;  // still bound to their scripts' tables
};

// The name with its ASCII letters in upper case, byte by byte.
std::string PedGroup_UpperName(const std::string& name);
