// The record mask: one process-wide bit per kind of object the action replay records, set while such
// an object is being recorded. Plain and unlocked: the recorded objects set and clear their own bits.
#pragma once

#include <cstdint>

// Sets / clears bit (n modulo 32). Clearing returns the mask of all bits but that one.
void qv_RecordMask_SetBit(std::uint32_t n);
std::uint32_t qv_RecordMask_ClearBit(std::uint32_t n);
void qv_RecordMask_Reset();
std::uint32_t qv_RecordMask_Get();
