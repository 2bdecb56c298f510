// Test program: the fragment stage declares the state's RenderView block with 1024 bytes more than
// the renderer's buffer holds, and reads from its end; a back end must refuse it rather than bind
// the state's smaller buffer.
#ifdef HLSL
struct PixelInput
{
    float4 position : SV_POSITION;
};
cbuffer RenderView : register(b1)
{
    float4x4 uProjectionMatrix;
    float4x4 uModelViewMatrix;
    float4 uBeyond[64];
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
    return float4(0.25, 0.25, 0.25, 1.0) + uBeyond[63];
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
UNIFORM_BLOCK RenderView
{
    mat4 uProjectionMatrix;
    mat4 uModelViewMatrix;
    vec4 uBeyond[64];
};
void main()
{
    outFragment0 = vec4(0.25, 0.25, 0.25, 1.0) + uBeyond[63];
}
#endif
#endif
