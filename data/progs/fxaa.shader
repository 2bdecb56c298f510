// FXAA over the colour image on unit 0 (the anti-aliasing post-process of r_antialiasing 5).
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

// How much of the sub-pixel blend is applied (0 none, 1 full).
#define FXAA_SUBPIX 0.75
// The walks along the edge take at most this many steps.
#define FXAA_SEARCH_STEPS 12

// The length of walk step i in pixels: short steps near the start, longer ones further out.
float StepLength(int i)
{
    if (i < 5) {
        return 1.0;
    }
    if (i == 5) {
        return 1.5;
    }
    if (i < 10) {
        return 2.0;
    }
    if (i == 10) {
        return 4.0;
    }
    return 8.0;
}

// FXAA: find the local edge and its orientation from the 3 x 3 luma neighbourhood, walk along it
// both ways until the luma average of its two sides changes, and move the sample across the edge
// by how far the pixel lies from the nearer end (the rebuilt edge is a line from that end to the
// middle); small isolated features get a sub-pixel blend instead when that is larger.
float4 Fxaa(float2 uv)
{
    float2 rcp = TexelSize();
    float4 centre = SAMPLE(uColor, uv);
    float lumaM = Luma(centre);
    float lumaN = LumaAt(uv + float2(0.0, -rcp.y));
    float lumaS = LumaAt(uv + float2(0.0, rcp.y));
    float lumaW = LumaAt(uv + float2(-rcp.x, 0.0));
    float lumaE = LumaAt(uv + float2(rcp.x, 0.0));
    float rangeMax = max(lumaM, max(max(lumaN, lumaS), max(lumaW, lumaE)));
    float rangeMin = min(lumaM, min(min(lumaN, lumaS), min(lumaW, lumaE)));
    float range = rangeMax - rangeMin;
    if (range < max(FXAA_EDGE_THRESHOLD_MIN, rangeMax * FXAA_EDGE_THRESHOLD)) {
        return centre;
    }
    float lumaNW = LumaAt(uv + float2(-rcp.x, -rcp.y));
    float lumaNE = LumaAt(uv + float2(rcp.x, -rcp.y));
    float lumaSW = LumaAt(uv + float2(-rcp.x, rcp.y));
    float lumaSE = LumaAt(uv + float2(rcp.x, rcp.y));

    // Sub-pixel blend: how far the pixel stands out of its neighbourhood's low-pass average.
    float average = (2.0 * (lumaN + lumaS + lumaW + lumaE) + (lumaNW + lumaNE + lumaSW + lumaSE)) / 12.0;
    float subpixA = saturate(abs(average - lumaM) / range);
    float subpixB = (-2.0 * subpixA + 3.0) * subpixA * subpixA;
    float subpix = subpixB * subpixB * FXAA_SUBPIX;

    // Orientation: a horizontal edge changes along y, a vertical one along x.
    float acrossY = 2.0 * abs(lumaN + lumaS - 2.0 * lumaM) + abs(lumaNW + lumaSW - 2.0 * lumaW) +
                    abs(lumaNE + lumaSE - 2.0 * lumaE);
    float acrossX = 2.0 * abs(lumaW + lumaE - 2.0 * lumaM) + abs(lumaNW + lumaNE - 2.0 * lumaN) +
                    abs(lumaSW + lumaSE - 2.0 * lumaS);
    bool horizontal = acrossY >= acrossX;

    // The side of the pixel where the edge lies: the neighbour with the steeper step.
    float lumaNeg = horizontal ? lumaN : lumaW;
    float lumaPos = horizontal ? lumaS : lumaE;
    float gradientNeg = abs(lumaNeg - lumaM);
    float gradientPos = abs(lumaPos - lumaM);
    float across = horizontal ? rcp.y : rcp.x;
    float lumaSide = lumaPos;
    float gradient = gradientPos;
    if (gradientNeg >= gradientPos) {
        across = -across;
        lumaSide = lumaNeg;
        gradient = gradientNeg;
    }
    float localAverage = 0.5 * (lumaSide + lumaM);
    float gradientScaled = 0.25 * gradient;

    // Walk along the edge, sampling half a pixel across it (the average of its two sides).
    float2 edgeUV = uv;
    float2 along = float2(rcp.x, 0.0);
    if (horizontal) {
        edgeUV.y += 0.5 * across;
    } else {
        edgeUV.x += 0.5 * across;
        along = float2(0.0, rcp.y);
    }
    float2 uv1 = edgeUV - along;
    float2 uv2 = edgeUV + along;
    float end1 = LumaAt(uv1) - localAverage;
    float end2 = LumaAt(uv2) - localAverage;
    bool done1 = abs(end1) >= gradientScaled;
    bool done2 = abs(end2) >= gradientScaled;
    for (int i = 1; i < FXAA_SEARCH_STEPS; ++i) {
        if (done1 && done2) {
            break;
        }
        float stepLength = StepLength(i);
        if (!done1) {
            uv1 -= along * stepLength;
            end1 = LumaAt(uv1) - localAverage;
            done1 = abs(end1) >= gradientScaled;
        }
        if (!done2) {
            uv2 += along * stepLength;
            end2 = LumaAt(uv2) - localAverage;
            done2 = abs(end2) >= gradientScaled;
        }
    }

    float distance1 = horizontal ? (uv.x - uv1.x) : (uv.y - uv1.y);
    float distance2 = horizontal ? (uv2.x - uv.x) : (uv2.y - uv.y);
    bool nearerIs1 = distance1 < distance2;
    float nearest = min(distance1, distance2);
    float pixelOffset = 0.5 - nearest / (distance1 + distance2);
    // Only the end where the luma moves away from the centre's side bends the edge towards it.
    bool centreSmaller = lumaM < localAverage;
    bool bends = ((nearerIs1 ? end1 : end2) < 0.0) != centreSmaller;
    float offset = max(bends ? pixelOffset : 0.0, subpix);

    float2 finalUV = uv;
    if (horizontal) {
        finalUV.y += offset * across;
    } else {
        finalUV.x += offset * across;
    }
    return SAMPLE(uColor, finalUV);
}

#ifdef HLSL
float4 main(PixelInput input) : SV_TARGET
{
    return Fxaa(input.texCoord);
}
#else
void main()
{
    outFragment0 = Fxaa(vTexCoord);
}
#endif

#endif // SHADER_PIXEL
