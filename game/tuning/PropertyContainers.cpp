/*
 * Defines the shared codec object of each map, set and list type by expanding the codec templates
 * over type tokens, which keeps their instantiation out of the parameter classes.
 */
#include "game/tuning/PropertyContainerCodecs.h"

// The tokens S32 and Float give kQvParamMapCodec_S32_Float. The header's extern declaration must
// be visible here, since a namespace-scope const would otherwise be local to this source.
#define QV_PARAM_MAP_CODEC(K, V) \
    const PropertyContainerCodec kQvParamMapCodec_##K##_##V = PropertyMapCodec<QvParamMap_##K##_##V>();
#define QV_PARAM_MAP_CODECS(K) QV_PARAM_MAP_CODEC(K, Float) QV_PARAM_MAP_CODEC(K, S32) QV_PARAM_MAP_CODEC(K, Colour)
QV_PARAM_MAP_CODECS(S32)
QV_PARAM_MAP_CODECS(U32)
QV_PARAM_MAP_CODECS(Float)
QV_PARAM_MAP_CODECS(Text)
QV_PARAM_MAP_CODECS(Wide)
QV_PARAM_MAP_CODEC(Float, Text)

#define QV_PARAM_SET_CODEC(K) const PropertyContainerCodec kQvParamSetCodec_##K = PropertySetCodec<QvParamSet_##K>();
QV_PARAM_SET_CODEC(S32)
QV_PARAM_SET_CODEC(U32)
QV_PARAM_SET_CODEC(Float)
QV_PARAM_SET_CODEC(Text)
QV_PARAM_SET_CODEC(Wide)

#define QV_PARAM_LIST_CODEC(E) \
    const PropertyContainerCodec kQvParamListCodec_##E = PropertyListCodec<QvParamList_##E>();
QV_PARAM_LIST_CODEC(Float)
QV_PARAM_LIST_CODEC(S32)
QV_PARAM_LIST_CODEC(Text)
QV_PARAM_LIST_CODEC(V3)
QV_PARAM_LIST_CODEC(V4)
QV_PARAM_LIST_CODEC(Colour)

#undef QV_PARAM_MAP_CODEC
#undef QV_PARAM_MAP_CODECS
#undef QV_PARAM_SET_CODEC
#undef QV_PARAM_LIST_CODEC
