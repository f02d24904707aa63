// The packed state of a body hierarchy, as network play and the recorded objects carry it.
//
// A lone free body (no parent body, no children, no world joint of a non-zero type) is one single-body
// record and sets bit 6 (kQvNetSingleBody) of the mode byte; any other body is written as a hierarchy:
// its record, then (bit 5 of byte 0) its children's records depth first in child-list order, each
// record's bit 4 saying that a sibling follows its subtree. All records are 36 bytes, little-endian:
//
//   hierarchy record                         single-body record
//   0    bit 0 rigid parent joint (then the    0-3  flags: bits 0-7 the state value x 254; 8 stamped;
//        placement is relative to the parent);      11 world contact; 12 ghost; 13 out of world;
//        4 sibling follows; 5 children follow;      14-15 contact mode; 16 never rests this step;
//        6 out of world; 7 marker set               17 marker set
//   1    form check byte
//   2    state value x 254
//   3    bit 0 stamped; 3 world contact;
//        4 ghost; 5-6 contact mode;
//        7 never rests this step
//   4-9   angular velocity (x = 0xFFFF: frozen)     4-9   the same
//   10-15 linear velocity (0x7FFF x 3 when frozen)  10-15 the same
//   16-23 orientation (16-bit quaternion)           16-23 orientation in the world
//   24-35 position (3 floats)                       24-35 world position
//
// The transform-only mode (low three mode bits 3) carries only bytes 16-35 of a single-body record.
// Readers take an explicit length: a buffer from the network is never read past its end.
//
// Threads: the simulation thread.
#pragma once

#include <cstdint>

struct qvPhysicsObject;

inline constexpr int kQvNetRecordSize = 36;
inline constexpr int kQvNetTransformRecordSize = 20;
// Mode byte bits.
inline constexpr std::uint8_t kQvNetSingleBody = 0x40;
inline constexpr std::uint8_t kQvNetModeMask = 0x7;
inline constexpr std::uint8_t kQvNetTransformOnly = 0x3;

// Options of qv_DynNetStates_BufferToHierarchy.
inline constexpr std::uint32_t kQvNetReadToLump = 0x4;         // the read placement is copied to the lump
inline constexpr std::uint32_t kQvNetKeepVelocities = 0x8;     // velocities are not read

// Whether the body is written as one single-body record.
bool qv_DynNetStates_IsSingleBody(const qvPhysicsObject* body);
// 36 for a single body, else 36 for each body of the hierarchy.
int qv_DynNetStates_HierarchySize(const qvPhysicsObject* body);
// The size of a buffer in the given mode, read from its records without going past length bytes; -1
// when the records run past it (or a hierarchy in transform-only mode, which is not supported).
int qv_DynNetStates_GetBufferSize(const std::uint8_t* buffer, int length, std::uint8_t mode);
// Writes the body's state into at most room bytes; bit 6 of *mode_byte is set for a single body. The
// bytes written, or -1 when they do not fit (nothing useful is left in the buffer then).
int qv_DynNetStates_HierarchyToBuffer(qvPhysicsObject* body, std::uint8_t* buffer, int room, std::uint8_t mode,
                                      std::uint8_t* mode_byte);
// Reads length bytes into the body tree; the bytes read, or -1 when a record is cut short, names
// another form (form check byte) or more children than the body has. Records read before the failure
// stay applied.
int qv_DynNetStates_BufferToHierarchy(const std::uint8_t* buffer, int length, qvPhysicsObject* body,
                                      std::uint32_t options, std::uint8_t mode);
// For a single-body buffer: the linear velocity along the orientation's Z axis; 0 otherwise.
float qv_DynNetStates_RootForwardVelocity(const std::uint8_t* buffer, int length, std::uint8_t mode);

// Writes or reads the hierarchy of an object's body, reading placements into the lumps too.
int qv_DynNetStates_ObjectToBuffer(qvPhysicsObject* body, std::uint8_t* buffer, int room, std::uint8_t* mode_byte);
int qv_DynNetStates_BufferToObject(const std::uint8_t* buffer, int length, qvPhysicsObject* body, std::uint8_t mode);
