// The values and records of the headless Direct3D 11 layer: results, feature levels, usages, bind and
// CPU-access flags, map types, format-support bits, view dimensions and the descriptions passed to the
// device. Every number is the one the device interface defines, so engine code can store and compare
// them as it would on the real platform.
#pragma once

#include <cstdint>

// ---- Results ------------------------------------------------------------------------------------
using qvHRESULT = std::int32_t;
inline constexpr qvHRESULT QV_S_OK = 0;
inline constexpr qvHRESULT QV_S_FALSE = 1;
inline constexpr qvHRESULT QV_E_FAIL = static_cast<qvHRESULT>(0x80004005u);
inline constexpr qvHRESULT QV_E_INVALIDARG = static_cast<qvHRESULT>(0x80070057u);
inline constexpr qvHRESULT QV_E_OUTOFMEMORY = static_cast<qvHRESULT>(0x8007000Eu);
inline constexpr qvHRESULT QVDXGI_ERROR_WAS_STILL_DRAWING = static_cast<qvHRESULT>(0x887A000Au);
inline constexpr qvHRESULT QVDXGI_ERROR_NOT_CURRENTLY_AVAILABLE = static_cast<qvHRESULT>(0x887A0022u);
constexpr bool qvD3D_Failed(qvHRESULT result) { return result < 0; }

// ---- Driver types and creation ---------------------------------------------------------------------
inline constexpr std::uint32_t QVD3D_DRIVER_TYPE_UNKNOWN = 0;  // the one to pass with an explicit adapter
inline constexpr std::uint32_t QVD3D_DRIVER_TYPE_HARDWARE = 1;
inline constexpr std::uint32_t QVD3D_DRIVER_TYPE_REFERENCE = 2;
inline constexpr std::uint32_t QVD3D_DRIVER_TYPE_WARP = 5;
inline constexpr std::uint32_t QVD3D11_SDK_VERSION = 7;

// ---- Feature levels -----------------------------------------------------------------------------
inline constexpr std::uint32_t QVD3D_FEATURE_LEVEL_9_1 = 0x9100;
inline constexpr std::uint32_t QVD3D_FEATURE_LEVEL_9_2 = 0x9200;
inline constexpr std::uint32_t QVD3D_FEATURE_LEVEL_9_3 = 0x9300;
inline constexpr std::uint32_t QVD3D_FEATURE_LEVEL_10_0 = 0xA000;
inline constexpr std::uint32_t QVD3D_FEATURE_LEVEL_10_1 = 0xA100;
inline constexpr std::uint32_t QVD3D_FEATURE_LEVEL_11_0 = 0xB000;
inline constexpr std::uint32_t QVD3D_FEATURE_LEVEL_11_1 = 0xB100;

// ---- Usage, binding, CPU access, misc flags -------------------------------------------------------
inline constexpr std::uint32_t QVD3D11_USAGE_DEFAULT = 0;
inline constexpr std::uint32_t QVD3D11_USAGE_IMMUTABLE = 1;
inline constexpr std::uint32_t QVD3D11_USAGE_DYNAMIC = 2;
inline constexpr std::uint32_t QVD3D11_USAGE_STAGING = 3;

inline constexpr std::uint32_t QVD3D11_BIND_VERTEX_BUFFER = 0x1;
inline constexpr std::uint32_t QVD3D11_BIND_INDEX_BUFFER = 0x2;
inline constexpr std::uint32_t QVD3D11_BIND_CONSTANT_BUFFER = 0x4;
inline constexpr std::uint32_t QVD3D11_BIND_SHADER_RESOURCE = 0x8;
inline constexpr std::uint32_t QVD3D11_BIND_RENDER_TARGET = 0x20;
inline constexpr std::uint32_t QVD3D11_BIND_DEPTH_STENCIL = 0x40;

inline constexpr std::uint32_t QVD3D11_CPU_ACCESS_WRITE = 0x10000;
inline constexpr std::uint32_t QVD3D11_CPU_ACCESS_READ = 0x20000;

inline constexpr std::uint32_t QVD3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1;
inline constexpr std::uint32_t QVD3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;
// A buffer that holds the arguments of indirect draws.
inline constexpr std::uint32_t QVD3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS = 0x10;

// ---- Queries ------------------------------------------------------------------------------------
inline constexpr std::uint32_t QVD3D11_QUERY_EVENT = 0;
// A span in which timestamps compare: its Begin and End bracket the timestamp queries read against it.
inline constexpr std::uint32_t QVD3D11_QUERY_TIMESTAMP_DISJOINT = 1;
// The GPU's clock when the commands before its End have run, in ticks of the disjoint query's frequency.
inline constexpr std::uint32_t QVD3D11_QUERY_TIMESTAMP = 2;
struct qvD3D11QueryDataTimestampDisjoint {
    std::uint64_t Frequency;  // ticks per second
    std::int32_t Disjoint;    // non-zero: the timestamps of the span do not compare
};
struct qvD3D11QueryDesc {
    std::uint32_t Query;
    std::uint32_t MiscFlags;
};

// ---- Map types ----------------------------------------------------------------------------------
inline constexpr std::uint32_t QVD3D11_MAP_READ = 1;
inline constexpr std::uint32_t QVD3D11_MAP_WRITE = 2;
inline constexpr std::uint32_t QVD3D11_MAP_READ_WRITE = 3;
inline constexpr std::uint32_t QVD3D11_MAP_WRITE_DISCARD = 4;
inline constexpr std::uint32_t QVD3D11_MAP_WRITE_NO_OVERWRITE = 5;
// Map flag: answer QVDXGI_ERROR_WAS_STILL_DRAWING instead of waiting (the headless device never waits).
inline constexpr std::uint32_t QVD3D11_MAP_FLAG_DO_NOT_WAIT = 0x100000;

// ---- Format support bits (CheckFormatSupport) ---------------------------------------------------
inline constexpr std::uint32_t QVD3D11_FORMAT_SUPPORT_TEXTURE1D = 0x10;
inline constexpr std::uint32_t QVD3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;
inline constexpr std::uint32_t QVD3D11_FORMAT_SUPPORT_TEXTURE3D = 0x40;
inline constexpr std::uint32_t QVD3D11_FORMAT_SUPPORT_TEXTURECUBE = 0x80;
inline constexpr std::uint32_t QVD3D11_FORMAT_SUPPORT_SHADER_LOAD = 0x100;
inline constexpr std::uint32_t QVD3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x200;
inline constexpr std::uint32_t QVD3D11_FORMAT_SUPPORT_MIP = 0x1000;
inline constexpr std::uint32_t QVD3D11_FORMAT_SUPPORT_MIP_AUTOGEN = 0x2000;
inline constexpr std::uint32_t QVD3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
inline constexpr std::uint32_t QVD3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000;
inline constexpr std::uint32_t QVD3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000;
inline constexpr std::uint32_t QVD3D11_FORMAT_SUPPORT_CPU_LOCKABLE = 0x20000;

// ---- View dimensions ------------------------------------------------------------------------------
inline constexpr std::uint32_t QVD3D11_SRV_DIMENSION_BUFFER = 1;
inline constexpr std::uint32_t QVD3D11_SRV_DIMENSION_TEXTURE2D = 4;
inline constexpr std::uint32_t QVD3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5;
inline constexpr std::uint32_t QVD3D11_SRV_DIMENSION_TEXTURE2DMS = 6;
inline constexpr std::uint32_t QVD3D11_SRV_DIMENSION_TEXTURE2DMSARRAY = 7;
inline constexpr std::uint32_t QVD3D11_SRV_DIMENSION_TEXTURECUBE = 9;
inline constexpr std::uint32_t QVD3D11_SRV_DIMENSION_TEXTURECUBEARRAY = 10;
inline constexpr std::uint32_t QVD3D11_RTV_DIMENSION_TEXTURE2D = 4;
inline constexpr std::uint32_t QVD3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5;
inline constexpr std::uint32_t QVD3D11_RTV_DIMENSION_TEXTURE2DMS = 6;
inline constexpr std::uint32_t QVD3D11_RTV_DIMENSION_TEXTURE2DMSARRAY = 7;
inline constexpr std::uint32_t QVD3D11_DSV_DIMENSION_TEXTURE2D = 3;
inline constexpr std::uint32_t QVD3D11_DSV_DIMENSION_TEXTURE2DMS = 5;
// Read-only depth and stencil flags of a depth-stencil view.
inline constexpr std::uint32_t QVD3D11_DSV_READ_ONLY_DEPTH = 0x1;
inline constexpr std::uint32_t QVD3D11_DSV_READ_ONLY_STENCIL = 0x2;

// ---- Descriptions ---------------------------------------------------------------------------------
struct qvDXGISampleDesc {
    std::uint32_t Count;
    std::uint32_t Quality;
};

struct qvD3D11Texture2DDesc {
    std::uint32_t Width;
    std::uint32_t Height;
    std::uint32_t MipLevels;  // 0: the full chain down to 1 x 1
    std::uint32_t ArraySize;
    std::uint32_t Format;     // a QVDXGI_FORMAT_ value
    qvDXGISampleDesc SampleDesc;
    std::uint32_t Usage;
    std::uint32_t BindFlags;
    std::uint32_t CPUAccessFlags;
    std::uint32_t MiscFlags;
};

// Initial data of one subresource: the rows of the level, SysMemPitch bytes apart.
struct qvD3D11SubresourceData {
    const void* pSysMem;
    std::uint32_t SysMemPitch;
    std::uint32_t SysMemSlicePitch;
};

// A buffer's description (only constant buffers are made here).
struct qvD3D11BufferDesc {
    std::uint32_t ByteWidth;
    std::uint32_t Usage;
    std::uint32_t BindFlags;
    std::uint32_t CPUAccessFlags;
    std::uint32_t MiscFlags;
    std::uint32_t StructureByteStride;
};

struct qvD3D11MappedSubresource {
    void* pData;
    std::uint32_t RowPitch;
    std::uint32_t DepthPitch;
};

// A box of texels (right and bottom exclusive; front 0, back 1 for 2D textures).
struct qvD3D11Box {
    std::uint32_t left, top, front, right, bottom, back;
};

// Which mips and slices a view sees. For TEXTURE2D and TEXTURECUBE views only MostDetailedMip and
// MipLevels count (MipLevels of -1: every level from the first); array views also give their slices.
// Render-target views name one mip (MipSlice, in MostDetailedMip).
// A view of a buffer (dimension BUFFER) reads MostDetailedMip as its first element and MipLevels as its
// element count, the places the device's own description keeps them.
struct qvD3D11ViewDesc {
    std::uint32_t Format;
    std::uint32_t ViewDimension;
    std::uint32_t MostDetailedMip;
    std::uint32_t MipLevels;
    std::uint32_t FirstArraySlice;
    std::uint32_t ArraySize;
};

// A depth-stencil view's description: one mip level of a single (or multisampled) 2D texture.
struct qvD3D11DepthStencilViewDesc {
    std::uint32_t Format;  // a depth format (D16_UNORM, D24_UNORM_S8_UINT, D32_FLOAT, D32_FLOAT_S8X24_UINT)
    std::uint32_t ViewDimension;
    std::uint32_t Flags;
    std::uint32_t MipSlice;
};

// A sampler state's description (the device keeps no sampler objects of its own here; the engine's
// conversion fills this record).
inline constexpr std::uint32_t QVD3D11_FILTER_ANISOTROPIC = 0x55;
inline constexpr std::uint32_t QVD3D11_FILTER_COMPARISON_ANISOTROPIC = 0xD5;
inline constexpr std::uint32_t QVD3D11_COMPARISON_NEVER = 1;
struct qvD3D11SamplerDesc {
    std::uint32_t Filter;
    std::uint32_t AddressU;
    std::uint32_t AddressV;
    std::uint32_t AddressW;
    float MipLODBias;
    std::uint32_t MaxAnisotropy;
    std::uint32_t ComparisonFunc;
    float BorderColor[4];
    float MinLOD;
    float MaxLOD;
};

// A rasterizer state's description. Fill modes: 2 wireframe, 3 solid; cull modes: 1 none, 2 front,
// 3 back.
inline constexpr std::uint32_t QVD3D11_FILL_WIREFRAME = 2;
inline constexpr std::uint32_t QVD3D11_FILL_SOLID = 3;
inline constexpr std::uint32_t QVD3D11_CULL_NONE = 1;
inline constexpr std::uint32_t QVD3D11_CULL_FRONT = 2;
inline constexpr std::uint32_t QVD3D11_CULL_BACK = 3;
struct qvD3D11RasterizerDesc {
    std::uint32_t FillMode;
    std::uint32_t CullMode;
    bool FrontCounterClockwise;
    std::int32_t DepthBias;
    float DepthBiasClamp;
    float SlopeScaledDepthBias;
    bool DepthClipEnable;
    bool ScissorEnable;
    bool MultisampleEnable;
    bool AntialiasedLineEnable;
};

// A depth-stencil state's description. Comparison functions 1 never ... 8 always (4 less-or-equal);
// stencil operations 1 keep ... 8 decrement; depth write mask 0 none, 1 all. The read mask comes
// before the write mask.
inline constexpr std::uint32_t QVD3D11_COMPARISON_LESS_EQUAL = 4;
inline constexpr std::uint32_t QVD3D11_COMPARISON_ALWAYS = 8;
inline constexpr std::uint32_t QVD3D11_STENCIL_OP_KEEP = 1;
inline constexpr std::uint32_t QVD3D11_STENCIL_OP_DECR = 8;
inline constexpr std::uint32_t QVD3D11_DEPTH_WRITE_MASK_ZERO = 0;
inline constexpr std::uint32_t QVD3D11_DEPTH_WRITE_MASK_ALL = 1;
struct qvD3D11DepthStencilOpDesc {
    std::uint32_t StencilFailOp;
    std::uint32_t StencilDepthFailOp;
    std::uint32_t StencilPassOp;
    std::uint32_t StencilFunc;
};
struct qvD3D11DepthStencilDesc {
    bool DepthEnable;
    std::uint32_t DepthWriteMask;
    std::uint32_t DepthFunc;
    bool StencilEnable;
    std::uint8_t StencilReadMask;
    std::uint8_t StencilWriteMask;
    qvD3D11DepthStencilOpDesc FrontFace;
    qvD3D11DepthStencilOpDesc BackFace;
};

// A blend state's description: per render target the blend switch, the colour and alpha factors
// (1 zero ... 11 inverse destination colour, 14 blend factor ... 19 inverse second source alpha) and
// operations (1 add ... 5 max), and the write mask (low 4 bits).
struct qvD3D11RenderTargetBlendDesc {
    bool BlendEnable;
    std::uint32_t SrcBlend;
    std::uint32_t DestBlend;
    std::uint32_t BlendOp;
    std::uint32_t SrcBlendAlpha;
    std::uint32_t DestBlendAlpha;
    std::uint32_t BlendOpAlpha;
    std::uint8_t RenderTargetWriteMask;
};
struct qvD3D11BlendDesc {
    bool AlphaToCoverageEnable;
    bool IndependentBlendEnable;
    qvD3D11RenderTargetBlendDesc RenderTarget[8];
};

// ---- Pipeline -------------------------------------------------------------------------------------
// Shader stages of the per-stage tables (the context's bind calls name them VS, GS, PS).
inline constexpr std::uint32_t kQvD3D11StageVertex = 0;
inline constexpr std::uint32_t kQvD3D11StageGeometry = 1;
inline constexpr std::uint32_t kQvD3D11StagePixel = 2;
inline constexpr std::uint32_t kQvD3D11StageCount = 3;
// Registers per stage: shader resources, samplers, constant buffers; and vertex-buffer slots.
inline constexpr std::uint32_t QVD3D11_SHADER_RESOURCE_SLOTS = 128;
inline constexpr std::uint32_t QVD3D11_SAMPLER_SLOTS = 16;
inline constexpr std::uint32_t QVD3D11_CONSTANT_BUFFER_SLOTS = 14;
inline constexpr std::uint32_t QVD3D11_VERTEX_BUFFER_SLOTS = 32;

inline constexpr std::uint32_t QVD3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0;
inline constexpr std::uint32_t QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4;
inline constexpr std::uint32_t QVD3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5;

// One vertex-shader input an input layout supplies: semantic name and index, format, the vertex-buffer
// slot and byte offset, and per-vertex (0) or per-instance (1) data with its step rate.
inline constexpr std::uint32_t QVD3D11_INPUT_PER_VERTEX_DATA = 0;
inline constexpr std::uint32_t QVD3D11_INPUT_PER_INSTANCE_DATA = 1;
inline constexpr std::uint32_t QVD3D11_INPUT_ELEMENT_LIMIT = 32;
struct qvD3D11InputElementDesc {
    const char* SemanticName;
    std::uint32_t SemanticIndex;
    std::uint32_t Format;
    std::uint32_t InputSlot;
    std::uint32_t AlignedByteOffset;
    std::uint32_t InputSlotClass;
    std::uint32_t InstanceDataStepRate;
};

// Clear flags of a depth-stencil clear.
inline constexpr std::uint32_t QVD3D11_CLEAR_DEPTH = 0x1;
inline constexpr std::uint32_t QVD3D11_CLEAR_STENCIL = 0x2;

struct qvD3D11Viewport {
    float TopLeftX, TopLeftY, Width, Height, MinDepth, MaxDepth;
};

// A scissor rectangle (right and bottom exclusive).
struct qvD3D11Rect {
    std::int32_t left, top, right, bottom;
};
