// The automap's resolve: turns the rooms pass's two attachments into the map's picture. Unit 0
// holds the added-up room colours, unit 1 the added-up face values; uTexelSize is the size of one
// texel (1 / width, 1 / height). Where the face value or the colour jumps between a texel and its
// neighbours a face meets another (a room's edges and corners): those texels are drawn lighter
// than the fills, so the rooms read as lit wire frames over translucent walls.
//
// Both back ends read this file: the HLSL branch for Direct3D 11, the GLSL dialect for OpenGL
// (with or without uniform blocks). The vertex stage draws the full-screen quad through the two
// matrices of the RenderView block; the pixel stage is written once, in the HLSL spelling, and
// the GLSL branch maps those names onto its own.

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

cbuffer AutomapResolve : register(b1)
{
    float2 uTexelSize;
};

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
};

#ifdef SHADER_VERTEX
PixelInput main(VertexInput input)
{
    PixelInput output;
    output.position = mul(uProjectionMatrix, mul(uModelViewMatrix, float4(input.position, 1.0)));
    output.texCoord = input.texCoord;
    return output;
}
#endif

#define SAMPLE(t, uv) t.SampleLevel(t##Sampler, uv, 0.0)

#else // the OpenGL dialect
#ifdef VULKAN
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

#ifdef SHADER_VERTEX
var_in vec3 attrib0;
var_in vec2 attrib1;

var_out vec2 vTexCoord;

void main()
{
    gl_Position = uProjectionMatrix * (uModelViewMatrix * vec4(attrib0, 1.0));
    CLIP_DEPTH_TO_VULKAN
    vTexCoord = attrib1;
}
#endif

#define float2 vec2
#define float3 vec3
#define float4 vec4
#define saturate(x) clamp(x, 0.0, 1.0)
#define lerp mix
#define SAMPLE(t, uv) textureLod(t, uv, 0.0)

#endif

#ifdef SHADER_PIXEL
#ifdef HLSL
Texture2D uColor : register(t0);
SamplerState uColorSampler : register(s0);
Texture2D uFaces : register(t1);
SamplerState uFacesSampler : register(s1);
#else
// Units in the order of declaration.
UNIFORM_SAMPLER sampler2D uColor;
UNIFORM_SAMPLER sampler2D uFaces;
uniform vec2 uTexelSize;

var_in vec2 vTexCoord;
#endif

float4 Resolve(float2 uv)
{
    float4 fill = SAMPLE(uColor, uv);
    float face = SAMPLE(uFaces, uv).r;
    float jump = 0.0;
    float3 brightest = fill.rgb;
    for (int i = 0; i < 4; ++i) {
        float2 offset = i == 0 ? float2(uTexelSize.x, 0.0)
                      : i == 1 ? float2(-uTexelSize.x, 0.0)
                      : i == 2 ? float2(0.0, uTexelSize.y)
                               : float2(0.0, -uTexelSize.y);
        float4 other = SAMPLE(uColor, uv + offset);
        jump = max(jump, abs(SAMPLE(uFaces, uv + offset).r - face));
        jump = max(jump, 4.0 * dot(abs(other.rgb - fill.rgb), float3(1.0, 1.0, 1.0)));
        brightest = max(brightest, other.rgb);
    }
    float edge = saturate(jump * 3.0);
    // The fill, and on edges the brightest colour around lifted toward white.
    float3 lit = saturate(brightest * 2.2 + float3(0.12, 0.12, 0.12));
    float3 rgb = lerp(fill.rgb, lit, edge);
    float coverage = saturate(max(max(fill.r, fill.g), fill.b) * 6.0 + edge);
    // Over the map's black: the colour weighted by its coverage, opaque, so that drawing a pixel
    // twice (the automap's bands overlap) gives it the same value.
    return float4(rgb * coverage, 1.0);
}

#ifdef HLSL
float4 main(PixelInput input) : SV_TARGET
{
    return Resolve(input.texCoord);
}
#else
void main()
{
    outFragment0 = Resolve(vTexCoord);
}
#endif

#endif // SHADER_PIXEL
