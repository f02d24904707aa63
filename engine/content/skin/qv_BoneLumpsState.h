// The bone lumps' part of the content library's record (qvContentState::boneLumps). Only the sources of
// engine/content/skin use it.
#pragma once

struct qvARSessionType;

// The bone lumps' replay record type, registered once.
struct qvBoneLumpsState {
    qvARSessionType* bindType = nullptr;
};

// This part of the record (qv_Content_State() made on first use).
qvBoneLumpsState& qv_Content_BoneLumpsState();
