// qv_DynLabelState: the user dynamics labels (ids from 0x8000), part of the dynamics state record.
//
// Threads: registration happens while data loads, on the loading thread; nothing else writes the table.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct qvDynLabelState {
    std::map<std::uint16_t, std::string> user;  // by id: the ordered list that registration searches for a gap
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvDynLabelState& qv_Dynamics_LabelState();
