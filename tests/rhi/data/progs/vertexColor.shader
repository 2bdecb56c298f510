// Test program: the vertex colour only, placed by attribute 0 as it is.
#ifdef HLSL
struct VertexInput
{
    float3 position : ATTRIB0;
    float4 color : ATTRIB2;
};
struct PixelInput
{
    float4 position : SV_POSITION;
    float4 color : COLOR0;
};
#ifdef SHADER_VERTEX
PixelInput main(VertexInput input)
{
    PixelInput output;
    output.position = float4(input.position, 1.0);
    output.color = input.color;
    return output;
}
#endif
#ifdef SHADER_PIXEL
float4 main(PixelInput input) : SV_TARGET
{
    return input.color;
}
#endif
#else
#ifdef VULKAN
// Vulkan: stage inputs and outputs take locations in declaration order, samplers and uniform
// blocks the bindings of the stage's set, and clip depth moves from -w..w to 0..w.
#define var_in __in__
#define var_out __out__
#define UNIFORM_BLOCK layout(__binding__) uniform
#define UNIFORM_SAMPLER layout(__binding__) uniform
#define CLIP_DEPTH_TO_VULKAN gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
#ifdef SHADER_PIXEL
__out__ vec4 outFragment0;
#endif
#else
#define UNIFORM_BLOCK layout(std140) uniform
#define UNIFORM_SAMPLER uniform
#define CLIP_DEPTH_TO_VULKAN
#endif
#ifdef SHADER_VERTEX
#ifdef VULKAN
// The inputs skip location 1: their locations are written out.
layout(location = 0) in vec3 attrib0;
layout(location = 2) in vec4 attrib2;
layout(location = 3) in vec2 attrib3;
#else
var_in vec3 attrib0;
var_in vec4 attrib2;
var_in vec2 attrib3;
#endif
var_out vec4 vColor;
void main()
{
    gl_Position = vec4(attrib0.xy + attrib3, attrib0.z, 1.0);
    CLIP_DEPTH_TO_VULKAN
    vColor = attrib2;
}
#endif
#ifdef SHADER_PIXEL
var_in vec4 vColor;
void main()
{
    outFragment0 = vColor;
}
#endif
#endif
