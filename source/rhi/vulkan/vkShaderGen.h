// The GLSL generator of the Vulkan back end: turns one stage of a preprocessed ".shader" source
// (its Vulkan branch) into GLSL 450 for the SPIR-V compiler, and lays out the stage's loose
// uniforms. A pure text function, tested and fuzzed without a device.
//
// The dialect:
// - "uniform <type> <name>;" or "uniform <type> <name>[<count>];" outside a layout declaration is a
//   loose uniform: it leaves the text and becomes a member of the stage's generated block
//   ("Global_Vertex" or "Global_Fragment"), binding 0 of the stage's set when it exists;
// - "__in__" and "__out__" become "layout (location = n) in" / "out", numbered from 0 in source
//   order, inputs and outputs counted apart;
// - "layout(__binding__) uniform <type>" is a resource of the stage's set (a sampler, or a named
//   block such as "RenderView"), taking the next binding number;
// - a declaration that begins with "layout" is kept as written.
// The vertex stage uses descriptor set 0, the fragment stage set 1.
//
// The generated block follows std140, the layout glslang gives it: scalars and two-component
// vectors align to their size, three- and four-component vectors and matrix columns to 16 bytes,
// a mat2 takes 32 bytes and a mat3 48, and array elements step by multiples of 16. The recorded
// element size is the caller's packed size (a mat3 is 36 bytes of data); the setters spread
// matrix columns to their 16-byte places.
#pragma once

#include "framework/array.h"
#include "framework/kstring.h"
#include "framework/types.h"
#include "rhi/rhi.h"

#include <cstddef>

enum : int32 {
    RSS_VERTEX = 0,
    RSS_FRAGMENT = 1,
    RSS_GEOMETRY = 2,
    RSS_COMPUTE = 3,
};

// One loose uniform of a stage.
struct zadVKShaderVarInfo {
    zadStr name;
    zadStr type;
    int64 size = 0;   // bytes of one element as the caller passes it (packed)
    int64 offset = 0; // byte offset in the stage's block
    int32 count = 1;  // array count, 1 for a plain variable
    int32 memberIndex = 0;
};

// The std140 facts of one type name.
struct zadVKUniformType {
    int32 packedSize; // bytes of one element in the caller's data
    int32 blockSize;  // bytes one element occupies in the block (without array padding)
    int32 alignment;  // alignment of a non-array member
    int32 baseType;   // 3 float, 1 int
    int32 components; // per column
    int32 columns;
};

// The type table; any name it does not know is one 4-byte integer.
zadVKUniformType RHIVK_UniformType(const char* type);
// Bytes of one element as the caller passes it.
int32 RHIVK_UniformTypeSize(const char* type);
zadRHIUniformMember RHIVK_MakeUniformMember(const char* name, const char* type, int32 count);
// The array stride of a type in the block (its block size rounded up to 16).
int32 RHIVK_UniformArrayStride(const char* type);

// What the generator makes of one stage.
struct zadVKStageSource {
    zadStr text;                            // the GLSL 450 text
    zadArray<zadVKShaderVarInfo> variables; // loose uniforms in declaration order
    zadArray<zadRHIUniformMember> members;  // the block's members in the same order
    int32 blockSize = 0;                    // bytes of the generated block, 0 without one
    int32 binding = -1;                     // the generated block's binding, -1 without one
    uint32 resourceCount = 0;               // bindings the stage's set uses
    zadStr error;                           // what is wrong with the text (the result is false)
};

// Generates one stage (RSS_VERTEX uses set 0, RSS_FRAGMENT set 1) from length bytes of text; a
// NUL byte ends the text. False, with out.error, for a malformed declaration, a repeated name or
// a stage kind other than vertex or fragment. Never reads past length.
bool RHIVK_GenerateStageSource(const char* text, size_t length, int32 stageKind, zadVKStageSource& out);
// The block name of a stage's loose uniforms.
const char* RHIVK_GlobalBlockName(int32 stageKind);
