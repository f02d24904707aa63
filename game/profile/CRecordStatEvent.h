// CRecordStatEvent: the dynamics history's record of a statistic held back in a network session. A rewind
// past its filing undoes it, which cancels the held record of its sequence on the game's statistics
// manager (the re-simulation records it again); otherwise the history releases it unapplied once it is
// older than the history's depth, or when the history is cleared.
#pragma once

#include <cstdint>

#include "engine/dynamics/history/qv_DynConfigEvent.h"

class CRecordStatEvent : public qvIDynConfigEvent {
public:
    explicit CRecordStatEvent(std::int32_t sequence) : m_sequence(sequence) {}
    void Apply() override;
    void Release() override { delete this; }
    std::int32_t GetSequence() const { return m_sequence; }

private:
    std::int32_t m_sequence;
};
