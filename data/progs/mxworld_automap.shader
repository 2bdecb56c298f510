// The automap's rooms: the level vertex format through the RenderView matrices (the model-view
// matrix scales the world to map units). Attachment 0 takes the room's colour (the one-colour
// texture on unit 0) shaded by how much the face turns toward the camera; attachment 1 (one
// float) takes a value of the face's direction. The rooms are added up (additive blending,
// no depth test), so the resolve sees where faces meet by the jumps of attachment 1.
//
// Both back ends read this file: the HLSL branch for Direct3D 11, the GLSL dialect for OpenGL.
// Matrices are stored row by row and applied as M * v in both languages.

#ifdef HLSL

cbuffer RenderView : register(b0)
{
    float4x4 uProjectionMatrix;
    float4x4 uModelViewMatrix;
    float4x4 uInverseProjectionMatrix;
    float4x4 uPrevProjection;
    float4x4 uInverseModelViewMatrix;
    float4x4 uPrevModelView;
    float4x4 uRotationMatrix;
    float4x4 uInverseRotationMatrix;
    float4x4 uTransposedRotationMatrix;
    float4x4 uClipMatrix;
    float4x4 uInverseClipMatrix;
    float4x4 uPrevClipMatrix;
    float4x4 uNormalMatrix;
    float3 uViewOrigin;
    float uViewWidth;
    float uViewHeight;
    float uZNear;
    float uZFar;
    float2 uInvFocalCoords;
    float4 uFrustumCorners[4];
};

struct VertexInput
{
    float3 position : ATTRIB0;
    float2 texCoord : ATTRIB1;
    float4 color : ATTRIB2;
    float3 normal : ATTRIB3;
};

struct PixelInput
{
    float4 position : SV_POSITION;
    float2 texCoord : TEXCOORD0;
    float3 normal : TEXCOORD1;
};

struct PixelOutput
{
    float4 color : SV_TARGET0;
    float4 face : SV_TARGET1;
};

#ifdef SHADER_VERTEX
PixelInput main(VertexInput input)
{
    PixelInput output;
    float4 eye = mul(uModelViewMatrix, float4(input.position, 1.0));
    output.position = mul(uProjectionMatrix, eye);
    output.texCoord = input.texCoord;
    output.normal = normalize(mul(uModelViewMatrix, float4(input.normal, 0.0)).xyz);
    return output;
}
#endif

#ifdef SHADER_PIXEL
Texture2D tDiffuse : register(t0);
SamplerState sDiffuse : register(s0);

PixelOutput main(PixelInput input)
{
    PixelOutput output;
    float4 colour = tDiffuse.Sample(sDiffuse, input.texCoord);
    float facing = 0.35 + 0.65 * abs(normalize(input.normal).z);
    output.color = float4(colour.rgb * facing * 0.35, 0.35);
    float3 n = normalize(input.normal);
    output.face = float4(dot(n, float3(0.267, 0.535, 0.802)) + 2.0 * n.x * n.y, 0.0, 0.0, 1.0);
    return output;
}
#endif

#else // the OpenGL dialect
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
__out__ vec4 outFragment1;
#endif
#else
#define UNIFORM_BLOCK layout(std140) uniform
#define UNIFORM_SAMPLER uniform
#define CLIP_DEPTH_TO_VULKAN
#endif

#ifdef SHADER_VERTEX
#ifdef EMULATE_UNIFORM_BUFFERS
uniform mat4 uProjectionMatrix;
uniform mat4 uModelViewMatrix;
#else
UNIFORM_BLOCK RenderView
{
    mat4 uProjectionMatrix;
    mat4 uModelViewMatrix;
    mat4 uInverseProjectionMatrix;
    mat4 uPrevProjection;
    mat4 uInverseModelViewMatrix;
    mat4 uPrevModelView;
    mat4 uRotationMatrix;
    mat4 uInverseRotationMatrix;
    mat4 uTransposedRotationMatrix;
    mat4 uClipMatrix;
    mat4 uInverseClipMatrix;
    mat4 uPrevClipMatrix;
    mat4 uNormalMatrix;
    vec3 uViewOrigin;
    float uViewWidth;
    float uViewHeight;
    float uZNear;
    float uZFar;
    vec2 uInvFocalCoords;
    vec4 uFrustumCorners[4];
};
#endif

var_in vec3 attrib0;
var_in vec2 attrib1;
var_in vec4 attrib2;
var_in vec3 attrib3;

var_out vec2 vTexCoord;
var_out vec3 vNormal;

void main()
{
    vec4 eye = uModelViewMatrix * vec4(attrib0, 1.0);
    gl_Position = uProjectionMatrix * eye;
    vTexCoord = attrib1;
    vNormal = normalize((uModelViewMatrix * vec4(attrib3, 0.0)).xyz);
    CLIP_DEPTH_TO_VULKAN
}
#endif

#ifdef SHADER_PIXEL
UNIFORM_SAMPLER sampler2D uDiffuse;

var_in vec2 vTexCoord;
var_in vec3 vNormal;

void main()
{
    vec4 colour = texture(uDiffuse, vTexCoord);
    vec3 n = normalize(vNormal);
    float facing = 0.35 + 0.65 * abs(n.z);
    outFragment0 = vec4(colour.rgb * facing * 0.35, 0.35);
    outFragment1 = vec4(dot(n, vec3(0.267, 0.535, 0.802)) + 2.0 * n.x * n.y, 0.0, 0.0, 1.0);
}
#endif

#endif
