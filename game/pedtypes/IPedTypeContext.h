// IPedTypeContext: what the animation records need of the runtime ped type they are checked against and
// loaded for (the runtime type lives above this library and implements it): the defaults record, the
// shared animation files, the body form's limb masks, bone slots and model bones, and the type's effects.
//
// Threads: the thread that builds the ped types.
#pragma once

#include <cstdint>

#include "game/pedtypes/CLuaPedFilter.h"

class CPedTypeDefaultParameters;
struct qvAnimation;

class IPedTypeContext {
public:
    virtual ~IPedTypeContext() = default;
    // The defaults module's record ("AnimAmbient", "AnimWalk", "DefaultBlendTime").
    virtual const CPedTypeDefaultParameters& GetDefaults() const = 0;
    // The animation file at path fitted to the type's body form at the speed, with the flags ORed in:
    // shared with every type of the same body form, speed and flags, one holder added. Null when the file is
    // missing or cannot be fitted.
    virtual qvAnimation* FindOrLoadAnimation(const char* path, float speed, std::uint32_t flags) = 0;
    // Gives one holder of an animation back (the file goes with its last holder).
    virtual void ReleaseAnimation(qvAnimation* animation) = 0;
    virtual void GetLimbMasks(std::uint64_t (&masks)[kPedLimbCount]) const = 0;
    // The body form's bone slot names, and whether its model has a bone of a name; ClearSlotBone empties a
    // slot's name.
    virtual const char* GetSlotBoneName(int slot) const = 0;
    virtual bool ModelHasBone(const char* name) const = 0;
    virtual void ClearSlotBone(int slot) = 0;
    // The name the type's body form was loaded by ("BodyformName").
    virtual const char* GetBodyFormName() const = 0;
    // The body form's bone of a name, -1 for none.
    virtual std::int32_t FindBodyBone(const char* name) const = 0;
    // The type's effect of a name, null for none.
    virtual const void* FindEffect(const char* name) const = 0;
};
