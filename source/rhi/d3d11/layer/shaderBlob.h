// The byte code that the layer's HLSL compiler produces: a blob carrying the program's kind and
// profile, a digest of its source and its reflection (constant buffers and their variables, the
// input and output signatures and the bound textures, samplers and constant buffers).
//
// Byte-code blobs travel through files (the compiled shader archive), so the reader treats them
// as outside bytes: every count, offset, size and name is checked and a damaged blob is refused
// with a message, never read past its end.
//
// Layout (all integers little-endian):
//   0  u32 magic "ZDXB"          4  u32 format version (1)     8  u32 total size in bytes
//   12 u32 CRC-32 of bytes 16 .. total
//   16 u32 shader version (program kind << 16 | major << 4 | minor)
//   20 u32 interface slots       24 u32 constant buffers       28 u32 variables
//   32 u32 inputs                36 u32 outputs                40 u32 bound resources
//   44 u32 string table size     48 u64 source digest
//   56 records: constant buffers (6 u32: name, type, size, flags, first variable, variables),
//      variables (8 u32: name, start offset, size, flags, start texture, texture size,
//      start sampler, sampler size), inputs then outputs (8 u32: semantic name, semantic index,
//      register, system value, component type, mask | read-write mask << 8, stream,
//      min precision), resources (4 u32: name, type, bind point, bind count);
//   then the string table: NUL-terminated names, each named by its offset in the table.
#pragma once

#include "rhi/d3d11/layer/d3d11Layer.h"

#include "framework/array.h"
#include "framework/kstring.h"

struct zadD3D11ShaderInfo {
    static constexpr uint32 kMagic = 0x4258445A; // "ZDXB"
    static constexpr uint32 kVersion = 1;
    static constexpr uint32 kHeaderSize = 56;
    static constexpr uint32 kMaxConstantBuffers = 16;
    static constexpr uint32 kMaxVariables = 4096;
    static constexpr uint32 kMaxParameters = 32;
    static constexpr uint32 kMaxResources = 256;
    static constexpr uint32 kMaxConstantBufferSize = 65536;

    struct ConstantBuffer {
        zadStr name;
        uint32 type = D3D_CT_CBUFFER;
        uint32 size = 0;
        uint32 flags = 0;
        uint32 firstVariable = 0;
        uint32 variableCount = 0;
    };
    struct Variable {
        zadStr name;
        uint32 startOffset = 0;
        uint32 size = 0;
        uint32 flags = 0;
        uint32 startTexture = 0xFFFFFFFF;
        uint32 textureSize = 0;
        uint32 startSampler = 0xFFFFFFFF;
        uint32 samplerSize = 0;
    };
    struct Parameter {
        zadStr semanticName;
        uint32 semanticIndex = 0;
        uint32 reg = 0;
        uint32 systemValue = D3D_NAME_UNDEFINED;
        uint32 componentType = D3D_REGISTER_COMPONENT_FLOAT32;
        uint8 mask = 0;
        uint8 readWriteMask = 0;
        uint32 stream = 0;
        uint32 minPrecision = 0;
    };
    struct Resource {
        zadStr name;
        uint32 type = D3D_SIT_TEXTURE;
        uint32 bindPoint = 0;
        uint32 bindCount = 1;
    };

    uint32 version = 0; // D3D11_SHADER_DESC::Version
    uint32 interfaceSlots = 0;
    uint64 sourceDigest = 0;
    zadArray<ConstantBuffer> constantBuffers;
    zadArray<Variable> variables;
    zadArray<Parameter> inputs;
    zadArray<Parameter> outputs;
    zadArray<Resource> resources;

    uint32 ProgramKind() const { return version >> 16; }
};

// Serialises the description; false (with the reason) when it breaks one of the reader's
// limits, so every blob written can be read back.
bool zadD3D11WriteShaderBlob(const zadD3D11ShaderInfo& info, zadArray<uint8>& out, zadStr& error);
// Reads a blob; false with the reason when it is not one or is damaged (info is then undefined).
bool zadD3D11ReadShaderBlob(const void* data, size_t size, zadD3D11ShaderInfo& info, zadStr& error);

// A blob of bytes handed out by the compiler (byte code or messages).
ID3DBlob* zadD3D11CreateBlob(const void* data, size_t size);
