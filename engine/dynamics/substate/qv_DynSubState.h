// QV::IDynSubState: a fixed-size block of state that a game or engine object riding on a dynamic body
// packs and unpacks itself, so the body's recorder can store, compare and send it without knowing what
// it holds (a vehicle's flags and counters, a structure's damage, a driver's pose).
//
// QV::DynSubStateBase supplies the network transfer as plain byte copies through a bit stream; the
// owner supplies the size and the packing. The size is read once, when the sub-state is added to a
// recorded object, and must not change afterwards.
#pragma once

#include <cstdint>

struct qvBitStream;

namespace QV {

class IDynSubState {
public:
    virtual ~IDynSubState() = default;
    // The packed size in bytes; constant for the life of the object.
    virtual int GetStateSize() = 0;
    // Packs the current state into GetStateSize bytes.
    virtual void WriteState(std::uint8_t* destination) = 0;
    // Unpacks GetStateSize bytes into the object.
    virtual void ReadState(const std::uint8_t* source) = 0;
    // Appends a packed state to the stream.
    virtual void WriteBytes(const std::uint8_t* data, int count, qvBitStream* stream) = 0;
    // Reads a packed state from the stream; the previous packed state (or null) allows delta decoding.
    virtual void ReadBytes(std::uint8_t* destination, int count, qvBitStream* stream,
                           const std::uint8_t* previous) = 0;

    // What the object carries from one step to the next beyond its packed state, in this process only:
    // never sent, hashed or compared. The recorder keeps it beside each record it made here and puts it
    // back (before the packed state) when a rewind restores that record, so that the re-run steps start
    // from the whole state they first ran from. 0 bytes (the default): the packed state is all of it.
    virtual int GetLocalStateSize() { return 0; }
    virtual void WriteLocalState(std::uint8_t* destination) { (void)destination; }
    virtual void ReadLocalState(const std::uint8_t* source) { (void)source; }
};

class DynSubStateBase : public IDynSubState {
public:
    // Count bytes of 8 bits each. When they do not fit: the overflow flag, nothing written, the
    // position kept.
    void WriteBytes(const std::uint8_t* data, int count, qvBitStream* stream) override;
    // Count bytes of 8 bits each; the previous state is not used. When fewer bits remain: the overflow
    // flag, the stream at its end (so every later read overflows too), the destination untouched.
    void ReadBytes(std::uint8_t* destination, int count, qvBitStream* stream, const std::uint8_t* previous) override;
};

}  // namespace QV
