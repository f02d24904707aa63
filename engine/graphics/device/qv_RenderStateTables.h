// Render-state script tables: a pass's blend and depth-stencil descriptions as effect scripts write them,
// Lua tables with text keys and symbolic names (qv_BlendStateDesc.h, qv_DepthStencilStateDesc.h).
//
// Blend table: "alpha_to_coverage", "independent_blend" (booleans) and "blend_desc", an array of up to 8
// render-target entries (more are ignored; a non-table element reads as an empty entry). An entry starts
// from source alpha / inverse source alpha / add for colour and alpha and takes "blend" (boolean), "src",
// "dest", "srcAlpha", "destAlpha" (factor names), "blendOp", "blend_op_alpha" (operation names) and
// "write_mask" (channel letters). Targets past the listed entries get write mask 0, so they are not
// written; without "blend_desc" all eight keep their defaults.
//
// Depth-stencil table: "depth", "stencil" (booleans), "depth_write_mask" ("ZERO", "ALL"), "depth_func"
// (comparison names), "stencil_read_mask", "stencil_write_mask" (numbers), "front_face" and "back_face"
// (face tables: "stencil_fail_op", "stencil_depth_fail_op", "stencil_pass_op" (operation names) and
// "stencil_func"; a face starts from keep, keep, keep, always, the description's own default, so a face
// that leaves its function out still makes a valid state).
//
// Names compare exactly (case-sensitive, whole text). An unknown name gives a value no device accepts
// (factor, operation and depth write mask -1, comparison 0), so no state object is made and the pass draws
// with the device's defaults; an unknown stencil operation is keep. Keys that are not text, and text keys
// not listed, are skipped. A boolean or text of the wrong type raises the stack's parameter type error.
//
// Threads: under the Lua state's lock.
#pragma once

#include <cstdint>

#include "engine/graphics/device/qv_BlendStateDesc.h"
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"

namespace QV {
class CLuaStack;
}

// The name tables.
std::int32_t qv_RenderState_ComparisonFunc(const char* name);  // "NEVER" 1 .. "ALWAYS" 8, else 0
std::int32_t qv_RenderState_StencilOp(const char* name);       // "KEEP" 1 .. "DECR" 8, else 1
std::int32_t qv_RenderState_DepthWriteMask(const char* name);  // "ZERO" 0, "ALL" 1, else -1
std::int32_t qv_RenderState_BlendFactor(const char* name);     // "ZERO" 1 .. "INV_SRC1_ALPHA" 19, else -1
std::int32_t qv_RenderState_BlendOp(const char* name);         // "ADD" 1 .. "MAX" 5, else -1
// "NONE" 0; otherwise 1 per "R", 2 per "G", 4 per "B" and 8 per "A" (other characters count nothing).
std::uint32_t qv_RenderState_WriteMask(const char* text);

// Take the table at position 1 (the stack's "expected table" error for anything else) and read it over
// what desc holds.
void qv_BlendStateDesc_ReadTable(QV::CLuaStack& stack, QV::Graphics::BlendStateDesc& desc);
void qv_DepthStencilStateDesc_ReadTable(QV::CLuaStack& stack, QV::Graphics::DepthStencilStateDesc& desc);
