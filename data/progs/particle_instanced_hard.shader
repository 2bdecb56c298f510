// Particle sprites without a softness, instanced: "progs/particle_instanced" without the soft
// fade, so a batch of hard sprites pays for no read of the scene's depth (a software rasteriser
// runs both sides of a branch on a varying for every pixel). The same two streams and attribute
// locations (the softness and the additive flag are in the stream and not read); the texture's
// white takes the sprite's colour and its black the environment colour, and the alpha is the
// texture's times the colour's, exactly as "progs/particle_instanced" shades a sprite whose
// softness is 0.
//
// Both back ends read this file: the HLSL branch for Direct3D 11, the GLSL dialect for OpenGL and
// Vulkan. Matrices are stored row by row and applied as M * v in both languages.

#ifdef HLSL

#ifdef SHADER_VERTEX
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
#endif

struct VertexInput
{
    float3 position : ATTRIB0;
    float2 corner : ATTRIB1;
    float softness : ATTRIB2;
    float4 color : ATTRIB3;
    float4 environment : ATTRIB4;
    float4 texRect : ATTRIB5;
    float4 row0 : ATTRIB6;
    float4 row1 : ATTRIB7;
    float4 row2 : ATTRIB8;
    float4 row3 : ATTRIB9;
    int additive : ATTRIB10;
};

struct PixelInput
{
    float4 position : SV_POSITION;
    float2 texCoord : TEXCOORD0;
    float4 color : COLOR0;
    float4 environment : TEXCOORD1;
};

#ifdef SHADER_VERTEX
PixelInput main(VertexInput input)
{
    PixelInput output;
    float4 world = input.position.x * input.row0 + input.position.y * input.row1 + input.position.z * input.row2 +
                   input.row3;
    float4 eye = mul(uModelViewMatrix, world);
    output.position = mul(uProjectionMatrix, eye);
    output.texCoord = float2(lerp(input.texRect.x, input.texRect.z, input.corner.x),
                             lerp(input.texRect.y, input.texRect.w, input.corner.y));
    output.color = input.color;
    output.environment = input.environment;
    return output;
}
#endif

#ifdef SHADER_PIXEL
Texture2D tDiffuse : register(t0);
SamplerState sDiffuse : register(s0);

float4 ShadeParticle(float4 texel, float4 colour, float4 environment)
{
    // The texture's white takes the colour, its black the environment colour.
    float3 rgb = lerp(environment.rgb, colour.rgb, texel.rgb);
    float alpha = texel.a * colour.a;
    return float4(rgb, alpha);
}

float4 main(PixelInput input) : SV_TARGET
{
    return ShadeParticle(tDiffuse.Sample(sDiffuse, input.texCoord), input.color, input.environment);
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
var_in float attrib2;
var_in vec4 attrib3;
var_in vec4 attrib4;
var_in vec4 attrib5;
var_in vec4 attrib6;
var_in vec4 attrib7;
var_in vec4 attrib8;
var_in vec4 attrib9;
var_in int attrib10;

var_out vec2 vTexCoord;
var_out vec4 vColor;
var_out vec4 vEnvironment;

void main()
{
    vec4 world = attrib0.x * attrib6 + attrib0.y * attrib7 + attrib0.z * attrib8 + attrib9;
    vec4 eye = uModelViewMatrix * world;
    gl_Position = uProjectionMatrix * eye;
    vTexCoord = vec2(mix(attrib5.x, attrib5.z, attrib1.x), mix(attrib5.y, attrib5.w, attrib1.y));
    vColor = attrib3;
    vEnvironment = attrib4;
    CLIP_DEPTH_TO_VULKAN
}
#endif

#ifdef SHADER_PIXEL
UNIFORM_SAMPLER sampler2D uDiffuse;

var_in vec2 vTexCoord;
var_in vec4 vColor;
var_in vec4 vEnvironment;

vec4 ShadeParticle(vec4 texel, vec4 colour, vec4 environment)
{
    // The texture's white takes the colour, its black the environment colour.
    vec3 rgb = mix(environment.rgb, colour.rgb, texel.rgb);
    float alpha = texel.a * colour.a;
    return vec4(rgb, alpha);
}

void main()
{
    outFragment0 = ShadeParticle(texture(uDiffuse, vTexCoord), vColor, vEnvironment);
}
#endif

#endif
