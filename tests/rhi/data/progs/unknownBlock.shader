// Test program: the fragment stage reads a uniform block that nobody makes ("NoSuchBlock"); the
// colour is a quarter grey plus the block's tint, so a back end that binds zeros for it draws
// the quarter grey.
#ifdef HLSL
struct PixelInput
{
    float4 position : SV_POSITION;
};
cbuffer NoSuchBlock : register(b1)
{
    float4 uTint;
};
#ifdef SHADER_VERTEX
PixelInput main(float3 position : ATTRIB0)
{
    PixelInput output;
    output.position = float4(position, 1.0);
    return output;
}
#endif
#ifdef SHADER_PIXEL
float4 main(PixelInput input) : SV_TARGET
{
    return float4(0.25, 0.25, 0.25, 1.0) + uTint;
}
#endif
#else
#ifdef VULKAN
#define var_in __in__
#define UNIFORM_BLOCK layout(__binding__) uniform
#define CLIP_DEPTH_TO_VULKAN gl_Position.z = (gl_Position.z + gl_Position.w) * 0.5;
#ifdef SHADER_PIXEL
__out__ vec4 outFragment0;
#endif
#else
#define UNIFORM_BLOCK layout(std140) uniform
#define CLIP_DEPTH_TO_VULKAN
#endif
#ifdef SHADER_VERTEX
var_in vec3 attrib0;
void main()
{
    gl_Position = vec4(attrib0, 1.0);
    CLIP_DEPTH_TO_VULKAN
}
#endif
#ifdef SHADER_PIXEL
UNIFORM_BLOCK NoSuchBlock
{
    vec4 uTint;
};
void main()
{
    outFragment0 = vec4(0.25, 0.25, 0.25, 1.0) + uTint;
}
#endif
#endif
