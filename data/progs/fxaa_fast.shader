// Fast FXAA over the colour image on unit 0 (r_antialiasing 6): fewer samples, no edge walk.
//
// Both back ends read this file: the HLSL branch for Direct3D 11, the GLSL dialect for OpenGL
// (with or without uniform blocks). The vertex stage draws the viewport quad through the two
// matrices of the RenderView block; the pixel stage is written once, in the HLSL spelling, and
// the GLSL branch maps those names onto its own. Texture coordinates address the images
// directly, so the pass works the same whichever way up a back end stores its rows.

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

// Texture t is declared with the sampler tSampler on the same unit.
#define SAMPLE(t, uv) t.SampleLevel(t##Sampler, uv, 0.0)
#define FETCH(t, texel) t.Load(int3(texel, 0))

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
#define int2 ivec2
#define saturate(x) clamp(x, 0.0, 1.0)
#define SAMPLE(t, uv) textureLod(t, uv, 0.0)
#define FETCH(t, texel) texelFetch(t, texel, 0)

#endif

#ifdef SHADER_PIXEL
#ifdef HLSL
Texture2D uColor : register(t0);
SamplerState uColorSampler : register(s0);
#else
// Units in the order of declaration.
UNIFORM_SAMPLER sampler2D uColor;

var_in vec2 vTexCoord;
#endif

// The size of one texel of the colour image in texture coordinates.
float2 TexelSize()
{
#ifdef HLSL
    float width;
    float height;
    uColor.GetDimensions(width, height);
    return float2(1.0 / width, 1.0 / height);
#else
    return 1.0 / vec2(textureSize(uColor, 0));
#endif
}

// A pixel is left as it is unless the luma range of it and its four neighbours reaches the larger
// of these: an absolute floor (dark areas) and a share of the brightest luma.
#define FXAA_EDGE_THRESHOLD 0.125
#define FXAA_EDGE_THRESHOLD_MIN 0.0312

float Luma(float4 colour)
{
    return dot(colour.rgb, float3(0.299, 0.587, 0.114));
}

float LumaAt(float2 uv)
{
    return Luma(SAMPLE(uColor, uv));
}

#define FXAA_REDUCE_MIN (1.0 / 128.0)
#define FXAA_REDUCE_MUL (1.0 / 8.0)
#define FXAA_SPAN_MAX 8.0

// Fast FXAA: the luma gradient from four half-pixel diagonal samples gives the direction of the
// edge; two and then four samples along it are averaged, and the wider average is kept unless
// its luma leaves the local range (it then crossed another edge).
float4 FxaaFast(float2 uv)
{
    float2 rcp = TexelSize();
    float4 centre = SAMPLE(uColor, uv);
    float lumaM = Luma(centre);
    float lumaNW = LumaAt(uv + float2(-0.5, -0.5) * rcp);
    float lumaNE = LumaAt(uv + float2(0.5, -0.5) * rcp);
    float lumaSW = LumaAt(uv + float2(-0.5, 0.5) * rcp);
    float lumaSE = LumaAt(uv + float2(0.5, 0.5) * rcp);
    float lumaMin = min(lumaM, min(min(lumaNW, lumaNE), min(lumaSW, lumaSE)));
    float lumaMax = max(lumaM, max(max(lumaNW, lumaNE), max(lumaSW, lumaSE)));
    if (lumaMax - lumaMin < max(FXAA_EDGE_THRESHOLD_MIN, lumaMax * FXAA_EDGE_THRESHOLD)) {
        return centre;
    }

    // Along the edge: perpendicular to the luma gradient.
    float2 direction;
    direction.x = (lumaSW + lumaSE) - (lumaNW + lumaNE);
    direction.y = (lumaNW + lumaSW) - (lumaNE + lumaSE);
    float reduce = max((lumaNW + lumaNE + lumaSW + lumaSE) * (0.25 * FXAA_REDUCE_MUL), FXAA_REDUCE_MIN);
    float scale = 1.0 / (min(abs(direction.x), abs(direction.y)) + reduce);
    direction = clamp(direction * scale, -FXAA_SPAN_MAX, FXAA_SPAN_MAX) * rcp;

    float4 inner = 0.5 * (SAMPLE(uColor, uv + direction * (1.0 / 3.0 - 0.5)) +
                          SAMPLE(uColor, uv + direction * (2.0 / 3.0 - 0.5)));
    float4 outer = inner * 0.5 + 0.25 * (SAMPLE(uColor, uv - direction * 0.5) + SAMPLE(uColor, uv + direction * 0.5));
    float lumaOuter = Luma(outer);
    if (lumaOuter < lumaMin || lumaOuter > lumaMax) {
        return inner;
    }
    return outer;
}

#ifdef HLSL
float4 main(PixelInput input) : SV_TARGET
{
    return FxaaFast(input.texCoord);
}
#else
void main()
{
    outFragment0 = FxaaFast(vTexCoord);
}
#endif

#endif // SHADER_PIXEL
