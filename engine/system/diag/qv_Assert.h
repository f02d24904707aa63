// QV_ASSERT: the engine's assert. It checks an invariant the code relies on and reports a broken one through
// qv_AssertFailed ("FAILED ASSERTION", which raises the engine's fatal error), whatever NDEBUG says.
//
// The switch is QV_ASSERTS (CMake option QV_ASSERTS): on in every test and CI build, off in the Release main
// job, where the condition is not evaluated at all (it stays visible to the compiler, so a variable used only
// by an assert does not warn). Keep conditions free of side effects.
//
// QV_ASSERT_MSG(cond, "text") adds a short reason that shows in the report next to the expression.
// QV_ASSERT_TEXT(cond, text) takes the reason at run time (a validation walker's description of what it
// found broken); the text is read only when the condition fails.
#pragma once

#include "engine/system/diag/qv_Debug.h"

#if defined(QV_ASSERTS) && QV_ASSERTS
#define QV_ASSERTS_ENABLED 1
#define QV_ASSERT(cond) \
    ((cond) ? static_cast<void>(0) : qv_AssertFailed(#cond, __FILE__, __LINE__))
#define QV_ASSERT_MSG(cond, msg) \
    ((cond) ? static_cast<void>(0) : qv_AssertFailed(#cond " (" msg ")", __FILE__, __LINE__))
#define QV_ASSERT_TEXT(cond, text) \
    ((cond) ? static_cast<void>(0) : qv_AssertFailedWithReason(#cond, (text), __FILE__, __LINE__))
#else
#define QV_ASSERTS_ENABLED 0
#define QV_ASSERT(cond) static_cast<void>(sizeof(static_cast<bool>(cond)))
#define QV_ASSERT_MSG(cond, msg) static_cast<void>(sizeof(static_cast<bool>(cond)))
#define QV_ASSERT_TEXT(cond, text) static_cast<void>(sizeof(static_cast<bool>(cond)))
#endif

// True when this build checks its asserts (tests use it to skip a check that needs them).
constexpr bool qv_AssertsEnabled() { return QV_ASSERTS_ENABLED != 0; }
