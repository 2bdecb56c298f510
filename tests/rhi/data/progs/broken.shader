// Test program whose OpenGL text does not compile (its HLSL text is sound).
#ifdef HLSL
#ifdef SHADER_VERTEX
float4 main(float3 position : ATTRIB0) : SV_POSITION
{
    return float4(position, 1.0);
}
#endif
#ifdef SHADER_PIXEL
float4 main() : SV_TARGET
{
    return float4(1.0, 0.0, 1.0, 1.0);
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
var_in vec3 attrib0;
void main()
{
    gl_Position = undeclaredValue * vec4(attrib0, 1.0);
    CLIP_DEPTH_TO_VULKAN
}
#endif
#ifdef SHADER_PIXEL
void main()
{
    outFragment0 = vec4(1.0);
}
#endif
#endif
