// engine/dyncontroller: the dynamics controller. Engine objects get a table of controlled
// attributes: values inside the object, or behind pointers it holds, read and written by index
// through the controller. A write can be recorded for the action replay; when the attribute is
// requestable (it has a change callback, or a dependency or subscriber names it) the write is also
// tracked on the object's element and propagated to the attributes that depend on it.
//
// qv_DynController: classes, elements, attributes, values and attribute replay.
//
//   holder     any object whose first pointer-sized word is reserved for the controller: the element
//              while one is attached, null otherwise
//   class      declares attributes (at most 32 per inheritance chain, in the root's table); a derived
//              class shares its root's table and widens only its own index range and attribute set
//   element    binds one holder to one class, with 32-bit sets of changed, requested and locked indices
//
// An attribute's place: start at the holder; for each offset but the last, follow the pointer stored
// at (current + offset); the place is current + last offset. A null pointer on the way means the
// attribute cannot be reached: reads give null and writes fail (226).
//
// Attributes that are not requestable are written straight through: a table lookup and a short
// pointer chase, no bookkeeping.
//
// Threads: no locks of its own; the pools lock their free lists. Classes are made at start-up on the
// main thread; attribute sets and gets come from the game update, which may run on a worker.
#pragma once

#include "engine/system/containers/qv_FlagBits.h"

#include <cstddef>
#include <cstdint>

struct qvARSessionType;
struct qvDynElement;
struct qvDynControllerClass;
struct qvDynElementClass;
struct qvDynDependency;
struct qvDynDependencyNode;
struct qvDynSubscriber;
struct qvDynAttributeLock;
struct qvDynAttributeReplayInfo;
// A pending dynamics callback of the physics layer, attached to an element.
struct qvDynCallback;

inline constexpr int kQvDynAttributes = 32;
inline constexpr int kQvDynMaxOffsets = 6;
inline constexpr int kQvDynRootClasses = 4;
inline constexpr int kQvDynFlushPoints = 9;

// Error codes.
inline constexpr int kQvDynErrPoolCreate = 14;
inline constexpr int kQvDynErrAlreadyAttached = 220;
inline constexpr int kQvDynErrNotAttached = 221;
inline constexpr int kQvDynErrOutOfMemory = 223;
inline constexpr int kQvDynErrTooManyOffsets = 224;
inline constexpr int kQvDynErrPeek = 225;
inline constexpr int kQvDynErrNoElement = 226;
inline constexpr int kQvDynErrNoSubscriber = 228;
inline constexpr int kQvDynErrDisabled = 230;
inline constexpr int kQvDynErrBadLock = 235;
inline constexpr int kQvDynErrLocked = 236;
inline constexpr int kQvDynErrReplaySetup = 246;
inline constexpr int kQvDynErrNoReplayInfo = 247;

// Element flags.
inline constexpr std::uint8_t kQvDynElementDisabled = 0x1;
inline constexpr std::uint8_t kQvDynElementRecorded = 0x2;
static_assert(qv_FlagBits_Distinct({kQvDynElementDisabled, kQvDynElementRecorded}), "each element flag has one bit");

// Attribute type codes (reported only).
inline constexpr std::uint32_t kQvDynTypeSigned = 1;
inline constexpr std::uint32_t kQvDynTypeUnsigned = 2;
inline constexpr std::uint32_t kQvDynTypeWord = 3;
inline constexpr std::uint32_t kQvDynTypeBlock = 4;
// The size-and-type word of an attribute: type x 2^24 + size.
constexpr std::uint32_t qv_DynTypeWord(std::uint32_t type, std::uint32_t size) { return (type << 24) | (size & 0xFFFFFFu); }

using qvDynElementCallback = void (*)(void* holder, qvDynControllerClass* cls);
using qvDynHolderCallback = void (*)(void* holder);
// Called before a requestable attribute takes a new value: (class, index, holder, size, place, 0).
using qvDynChangeCallback = void (*)(qvDynControllerClass* cls, int index, void* holder, std::uint32_t size,
                                     void* place, int reserved);
// Attribute replay: encode a value into the info's buffer; decode a payload into a value (null: none).
using qvDynReplayEncode = void (*)(void* holder, void* buffer, const void* value, std::uint32_t item_size,
                                   std::uint32_t attribute_size);
using qvDynReplayDecode = const void* (*)(void* holder, void* buffer, const void* payload,
                                          std::uint32_t attribute_size, std::uint32_t item_size);
// Attribute history walk callbacks: true stops the walk.
using qvDynHistoryItemCallback = bool (*)(void* holder, const void* value, std::int32_t time_ms, void* user);
using qvDynHistoryFrameCallback = bool (*)(std::int32_t time_ms, int frames, void* user);

struct qvDynElementClass {
    qvDynElementCallback attach, detach, disable, enable;
    qvDynElementClass* next;
    qvDynElementClass** back;
};

// A controlled attribute; lives in the root class's table, freed with the class that added it.
struct qvDynControlledAttribute {
    std::uint8_t type;
    std::uint8_t offset_count;
    std::uint32_t size;
    std::int16_t offsets[kQvDynMaxOffsets];
    qvDynChangeCallback change;
    qvDynAttributeReplayInfo* replay;
};

// Replay decode flags: which decode callbacks are used.
inline constexpr std::uint32_t kQvDynReplayDecodeForward = 0x1;
inline constexpr std::uint32_t kQvDynReplayDecodeBlend = 0x2;
static_assert(qv_FlagBits_Distinct({kQvDynReplayDecodeForward, kQvDynReplayDecodeBlend}), "each decode flag has one bit");

struct qvDynAttributeReplayInfo {
    std::uint32_t item_size;
    bool variable;               // items carry their byte count in their first 4 bytes
    qvARSessionType* type;       // the attribute's "QVD" session type
    qvDynReplayEncode encode;
    qvDynReplayDecode forward;
    qvDynReplayDecode blend;
    std::uint32_t flags;
    void* user;
    std::uint8_t* buffer;        // twice the attribute's size
};

struct qvDynControllerClass {
    qvDynElementClass* element_class;
    qvDynHolderCallback attach, detach, disable, enable;
    qvDynControllerClass* base;            // the root of the chain (a root is its own base)
    qvDynControllerClass* parent;          // null for a root
    qvDynControllerClass* first_derived;
    qvDynControllerClass* next_sibling;    // in the parent's derived list, or the list of roots
    qvDynControllerClass** back;
    std::int16_t lowest, highest;          // index range in use (-1 while none)
    qvDynSubscriber* subscribers;
    std::uint32_t attribute_set;
    std::uint32_t requestable;
    qvDynControlledAttribute* table[kQvDynAttributes];  // used on the root only
    qvDynElement* elements;
    qvDynDependencyNode* targeting;        // dependencies whose targets are this class's elements
    qvDynDependencyNode* influenced;       // dependencies this class influences
};

struct qvDynRequest {
    std::uint8_t state;          // 1 requested, 0 changed
    void* cause;                 // the holder whose change caused it
    std::uint32_t bits;          // the influencing bits that caused it
    qvDynDependency* dependency; // or null
};

struct qvDynElement {
    void* holder;
    qvDynControllerClass* cls;
    std::uint8_t flags;
    std::uint32_t changed;
    std::uint32_t requested;
    std::uint32_t extra_requestable;
    qvDynRequest* requests[kQvDynAttributes];
    std::uint32_t flushing_through_lock;
    qvDynElement* next;
    qvDynElement** back;
    qvDynDependencyNode* targeting;
    qvDynDependencyNode* influenced;
    std::uint32_t locked;
    qvDynAttributeLock* locks;
    qvDynCallback* pending_callbacks;
    std::uint32_t propagating;   // indices whose change is being propagated (stops dependency cycles)
};

// What the controller calls in the physics layer above it. Either slot may be null.
struct qvDynControllerHooks {
    // Registers the body attributes on the physics body class right after set-up creates it.
    int (*registerBodyAttributes)(qvDynControllerClass* body_class);
    // Releases the pending dynamics callbacks attached to an element being detached.
    void (*releaseElementCallbacks)(qvDynElement* element);
};
qvDynControllerHooks& qv_DynController_GetHooks();

// ---- Set-up --------------------------------------------------------------------------------------------

// The seven pools (14 when one cannot be made), four element classes, four root classes (the body
// attributes registered on the first) and nine flush points.
int qv_DynController_Setup();
int qv_DynController_Shutdown();
bool qv_DynController_IsSetUp();
// Root class n (0 the physics body class, 2 the physics layer's callback objects); null before set-up.
qvDynControllerClass* qv_DynController_GetRootClass(int n);
qvDynElementClass* qv_DynController_GetElementClass(int n);

// ---- Classes -------------------------------------------------------------------------------------------

qvDynElementClass* qv_DynController_CreateElementClass();
void qv_DynController_SetElementClassCallbacks(qvDynElementClass* element_class, qvDynElementCallback attach,
                                               qvDynElementCallback detach, qvDynElementCallback disable,
                                               qvDynElementCallback enable);
void qv_DynController_DestroyElementClass(qvDynElementClass* element_class);
qvDynControllerClass* qv_DynController_CreateClass(qvDynElementClass* element_class);
qvDynControllerClass* qv_DynController_DeriveClass(qvDynControllerClass* parent, qvDynHolderCallback attach,
                                                   qvDynHolderCallback detach, qvDynHolderCallback disable,
                                                   qvDynHolderCallback enable);
// Destroys derived classes first; elements still attached are detached (their callbacks run).
void qv_DynController_DestroyClass(qvDynControllerClass* cls);

// Returns the new index; -1 when the chain's 32 indices are taken or memory runs out; 224 for more
// than 6 offsets. The name is not kept.
int qv_DynController_AddAttribute(qvDynControllerClass* cls, std::uint32_t type_word, qvDynChangeCallback change,
                                  const char* name, int offset_count, ...);
int qv_DynController_AddAttributeOffsets(qvDynControllerClass* cls, std::uint32_t type_word,
                                         qvDynChangeCallback change, const char* name, int offset_count,
                                         const int* offsets);
// Typed registrations with one offset (blocks also with two).
int qv_DynController_AddInt32Attribute(qvDynControllerClass* cls, std::uint32_t type, qvDynChangeCallback change,
                                       const char* name, int offset);
int qv_DynController_AddInt16Attribute(qvDynControllerClass* cls, std::uint32_t type, qvDynChangeCallback change,
                                       const char* name, int offset);
int qv_DynController_AddInt8Attribute(qvDynControllerClass* cls, std::uint32_t type, qvDynChangeCallback change,
                                      const char* name, int offset);
int qv_DynController_AddBlockAttribute(qvDynControllerClass* cls, std::uint32_t size, qvDynChangeCallback change,
                                       const char* name, int offset);
int qv_DynController_AddIndirectBlockAttribute(qvDynControllerClass* cls, std::uint32_t size,
                                               qvDynChangeCallback change, const char* name, int pointer_offset,
                                               int field_offset);
const qvDynControlledAttribute* qv_DynController_GetAttributeRecord(const qvDynControllerClass* cls, int index);

// ---- Elements ------------------------------------------------------------------------------------------

// 0; 220 when the holder already has an element; 223 when the element pool is exhausted.
int qv_DynController_AttachElement(void* holder, qvDynControllerClass* cls);
// 0, or 221 without element.
int qv_DynController_DetachElement(void* holder);
int qv_DynController_DisableElement(void* holder);
int qv_DynController_EnableElement(void* holder);
int qv_DynController_StartRecordingElement(void* holder);
int qv_DynController_StopRecordingElement(void* holder);
int qv_DynController_RecordElementIfFlagged(void* holder);
// 0 no element, 1 enabled, 2 disabled.
int qv_DynController_GetElementState(const void* holder);
qvDynElement* qv_DynController_GetElement(const void* holder);
qvDynControllerClass* qv_DynController_GetElementClassOf(const void* holder);
// The list head of the element's pending dynamics callbacks (null without element).
qvDynCallback** qv_DynController_PendingCallbacks(void* holder);

// ---- Values --------------------------------------------------------------------------------------------

// 0; 226 without element (or an attribute that cannot be reached); 236 when locked.
// Without a value and with a source, the request remembers the bits and the dependency as its cause.
int qv_DynController_SetAttribute(void* holder, int index, const void* value, int request, std::uint32_t bits,
                                  qvDynDependency* source);
int qv_DynController_MarkChanged(void* holder, int index, std::uint32_t bits, qvDynDependency* source);
// The attribute's address; null without element.
void* qv_DynController_GetAttribute(void* holder, int index);
void* qv_DynController_GetAttributeAndSize(void* holder, int index, std::uint32_t* size);
int qv_DynController_ReadAttribute(void* holder, int index, void* destination);
// Copies without any bookkeeping.
int qv_DynController_PokeAttribute(void* holder, int index, const void* source);
int qv_DynController_PeekAttribute(void* holder, int index, void* destination);
// Records the attribute's current value when the element records.
int qv_DynController_TouchAttribute(void* holder, int index);

// Typed values (226 on any failure for setters, 225 for peeks).
int qv_DynController_SetInt(void* holder, int index, std::int32_t value, int request);
int qv_DynController_SetFloat(void* holder, int index, float value, int request);
int qv_DynController_SetPointer(void* holder, int index, void* value, int request);
std::int32_t qv_DynController_GetInt(void* holder, int index);
void* qv_DynController_GetPointer(void* holder, int index);
std::int16_t qv_DynController_GetInt16(void* holder, int index);
std::int8_t qv_DynController_GetInt8(void* holder, int index);
int qv_DynController_PeekInt(void* holder, int index, std::int32_t* value);
int qv_DynController_PokeInt(void* holder, int index, std::int32_t value);

// Queries.
// 0 no request record, 1 changed, 2 requested.
int qv_DynController_GetRequestState(const void* holder, int index);
// 0 not in the first set, 2 also in the second, else 1.
int qv_DynController_StateFromSets(std::uint32_t first, std::uint32_t second, int index);
int qv_DynController_GetLowestIndex(const qvDynControllerClass* cls);
int qv_DynController_GetHighestIndex(const qvDynControllerClass* cls);

// ---- Attribute replay ----------------------------------------------------------------------------------

// Registers a "QVD" session type for the attribute (reverse mode 6, window 100 ms) and its replay info.
// 246 when the index holds no attribute, the recorder is off or memory runs out. An item size of 0
// takes the attribute's size.
int qv_DynController_SetAttributeReplay(qvDynControllerClass* base, int index, std::uint32_t item_size,
                                        bool variable, qvDynReplayEncode encode, std::uint32_t decode_flags,
                                        qvDynReplayDecode forward, qvDynReplayDecode blend, void* user);
int qv_DynController_ClearAttributeReplay(qvDynControllerClass* base, int index);
// Walks the recorded changes of one attribute of a holder.
bool qv_DynController_WalkAttributeHistory(void* holder, int index, std::uint32_t walk_flags,
                                           qvDynHistoryItemCallback item_callback, std::int32_t time_limit_ms,
                                           qvDynHistoryFrameCallback frame_callback, void* user);
