// The lump contexts' part of the content library's record (qvContentState::context). Only the sources of
// engine/content/context use it.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/content/context/qv_ContentContext.h"

struct qvContentContextState {
    QV::LumpContext defaultContext;  // qv_DefaultLumpContext
    // Never reset; every entry made and every entry slot initialised takes the next number.
    std::atomic<std::uint32_t> sectionSequence{0};
};

// This part of the record (qv_Content_State() made on first use).
qvContentContextState& qv_Content_ContextState();
