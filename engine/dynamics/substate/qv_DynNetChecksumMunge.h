// qvIDynNetDiagnosticsChecksumMunge: folds an object's relevant state into the running 32-bit checksum
// that network diagnostics compare between machines, optionally copying the bytes it used. There is one
// process-wide instance (the game's network layer installs it; null: objects add nothing).
#pragma once

#include <cstdint>

class qvIDynNetDiagnosticsChecksumMunge {
public:
    virtual ~qvIDynNetDiagnosticsChecksumMunge() = default;
    // checksum is read and updated; copy (may be null) receives at most copy_length bytes.
    virtual void Munge(std::uint32_t* checksum, const void* object, std::uint8_t* copy, int copy_length) = 0;
};

void qv_DynNet_SetChecksumMunge(qvIDynNetDiagnosticsChecksumMunge* munge);
qvIDynNetDiagnosticsChecksumMunge* qv_DynNet_GetChecksumMunge();
