// Particle sprites, one batch at a time through the immediate vertex batch: the corners come
// already placed in the world (position, texture coordinate, colour); the environment colour, the
// softness and the additive flag are the batch's, from the "ParticleParams" block. Shades as
// "progs/particle_instanced": the texture's white takes the colour and its black the environment
// colour, and a sprite with a softness fades out near the scene's linear depth on unit 1. Drawn
// straight into the window (OpenGL), unit 1 holds the window's depth buffer copied upside down
// instead, and uWindowDepth the projection's near and far planes that turn it into the distance
// along the view direction; uWindowDepth is (0, 0) for the linear depth.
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

#ifdef SHADER_PIXEL
cbuffer ParticleParams : register(b1)
{
    float4 uDiffuseColor;
    float4 uEnvironmentColor;
    float uSoftness;
    int uAdditive;
    float2 uWindowDepth; // always (0, 0) here: this back end never draws into the window
};
#endif

struct VertexInput
{
    float3 position : ATTRIB0;
    float2 texCoord : ATTRIB1;
    float4 color : ATTRIB2;
};

struct PixelInput
{
    float4 position : SV_POSITION;
    float2 texCoord : TEXCOORD0;
    float4 color : COLOR0;
    float depth : TEXCOORD1;
};

#ifdef SHADER_VERTEX
PixelInput main(VertexInput input)
{
    PixelInput output;
    float4 eye = mul(uModelViewMatrix, float4(input.position, 1.0));
    output.position = mul(uProjectionMatrix, eye);
    output.texCoord = input.texCoord;
    output.color = input.color;
    output.depth = -eye.z;
    return output;
}
#endif

#ifdef SHADER_PIXEL
Texture2D tDiffuse : register(t0);
SamplerState sDiffuse : register(s0);
Texture2D tDepth : register(t1);
SamplerState sDepth : register(s1);

float4 ShadeParticle(float4 texel, float4 colour, float4 environment, float softness, float depth, float2 pixel)
{
    // The texture's white takes the colour, its black the environment colour.
    float3 rgb = lerp(environment.rgb, colour.rgb, texel.rgb);
    float alpha = texel.a * colour.a;
    if (softness > 0.0) {
        uint w;
        uint h;
        tDepth.GetDimensions(w, h);
        float scene = tDepth.Sample(sDepth, pixel / float2(w, h)).r;
        alpha *= saturate((scene - depth) / softness);
    }
    return float4(rgb, alpha);
}

float4 main(PixelInput input) : SV_TARGET
{
    return ShadeParticle(tDiffuse.Sample(sDiffuse, input.texCoord), input.color, uEnvironmentColor, uSoftness,
                         input.depth, input.position.xy);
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
var_in vec4 attrib2;

var_out vec2 vTexCoord;
var_out vec4 vColor;
var_out float vDepth;

void main()
{
    vec4 eye = uModelViewMatrix * vec4(attrib0, 1.0);
    gl_Position = uProjectionMatrix * eye;
    vTexCoord = attrib1;
    vColor = attrib2;
    vDepth = -eye.z;
    CLIP_DEPTH_TO_VULKAN
}
#endif

#ifdef SHADER_PIXEL
#ifdef EMULATE_UNIFORM_BUFFERS
uniform vec4 uDiffuseColor;
uniform vec4 uEnvironmentColor;
uniform float uSoftness;
uniform int uAdditive;
uniform vec2 uWindowDepth;
#else
UNIFORM_BLOCK ParticleParams
{
    vec4 uDiffuseColor;
    vec4 uEnvironmentColor;
    float uSoftness;
    int uAdditive;
    vec2 uWindowDepth;
};
#endif
UNIFORM_SAMPLER sampler2D uDiffuse;
UNIFORM_SAMPLER sampler2D uDepth;

var_in vec2 vTexCoord;
var_in vec4 vColor;
var_in float vDepth;

vec4 ShadeParticle(vec4 texel, vec4 colour, vec4 environment, float softness, float depth)
{
    // The texture's white takes the colour, its black the environment colour.
    vec3 rgb = mix(environment.rgb, colour.rgb, texel.rgb);
    float alpha = texel.a * colour.a;
    if (softness > 0.0) {
        // One read of the pixel's own texel (kept inside the texture).
        ivec2 size = textureSize(uDepth, 0);
        ivec2 at = min(ivec2(gl_FragCoord.xy), size - 1);
#ifndef VULKAN
        // (Vulkan never draws into the window.) The window's depth has its rows from the top.
        if (uWindowDepth.y > 0.0) {
            at.y = size.y - 1 - at.y;
        }
#endif
        float scene = texelFetch(uDepth, at, 0).r;
#ifndef VULKAN
        if (uWindowDepth.y > 0.0) {
            // Where nothing was drawn 0, as the linear depth's clear.
            float n = uWindowDepth.x;
            float f = uWindowDepth.y;
            scene = scene < 1.0 ? n * f / (f - scene * (f - n)) : 0.0;
        }
#endif
        alpha *= clamp((scene - depth) / softness, 0.0, 1.0);
    }
    return vec4(rgb, alpha);
}

void main()
{
    outFragment0 = ShadeParticle(texture(uDiffuse, vTexCoord), vColor, uEnvironmentColor, uSoftness, vDepth);
}
#endif

#endif
