// One stage of the separable depth-aware Gaussian: stage 0 blurs along x, stage 1 along y. The
// image is on unit 0 (uTextureSize pixels), the linear depth that guides the edges on unit 1 (any
// size: it is read at the same place of the picture). Taps uStrides texels apart are weighted by
// uGaussWeights (centre first) and fall off to nothing as their depth moves away from the centre
// pixel's, so the blur never carries a value across a depth edge.
//
// The quad's texture coordinates give its clip position, so the program needs no matrices.

// Four taps on each side: the sixth weight is 0, so a fifth tap would add nothing.
#define TAP_RADIUS 4
// A tap whose depth differs by 1 / EDGE_SHARPNESS of the centre's (relative) gets no weight.
#define EDGE_SHARPNESS 10.0

#ifdef HLSL

int uStage;
float uStrides;
float2 uTextureSize;
// The six weights packed as a float array would be: element k is uGaussWeights[k / 4][k % 4].
float4 uGaussWeights[2];

struct VertexInput
{
    float3 position : ATTRIB0;
    float2 texCoord : ATTRIB1;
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
    output.position = float4(input.texCoord.x * 2.0 - 1.0, 1.0 - input.texCoord.y * 2.0, 0.0, 1.0);
    output.texCoord = input.texCoord;
    return output;
}
#endif

#ifdef SHADER_PIXEL
Texture2D tImage : register(t0);
Texture2D<float> tDepth : register(t1);

float Weight(int k)
{
    return uGaussWeights[k / 4][k % 4];
}

float DepthAt(int2 pixel, int2 imageSize, int2 depthSize)
{
    int2 d = int2(floor((float2(pixel) + 0.5) * float2(depthSize) / float2(imageSize)));
    return tDepth.Load(int3(clamp(d, int2(0, 0), depthSize - int2(1, 1)), 0));
}

float4 main(PixelInput input) : SV_TARGET
{
    uint dw;
    uint dh;
    tDepth.GetDimensions(dw, dh);
    int2 depthSize = int2(int(dw), int(dh));
    int2 imageSize = int2(uTextureSize);
    int2 p = int2(input.position.xy);
    int2 axis = uStage == 0 ? int2(1, 0) : int2(0, 1);
    float zc = DepthAt(p, imageSize, depthSize);
    float4 sum = tImage.Load(int3(p, 0)) * Weight(0);
    float total = Weight(0);
    [loop]
    for (int r = -TAP_RADIUS; r <= TAP_RADIUS; ++r) {
        if (r == 0) {
            continue;
        }
        int2 tap = clamp(p + axis * int(round(float(r) * uStrides)), int2(0, 0), imageSize - int2(1, 1));
        float z = DepthAt(tap, imageSize, depthSize);
        float w = Weight(abs(r)) * max(0.0, 1.0 - EDGE_SHARPNESS * abs(z - zc) / max(abs(zc), 0.0001));
        sum += tImage.Load(int3(tap, 0)) * w;
        total += w;
    }
    return sum / max(total, 0.000001);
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

uniform int uStage;
uniform float uStrides;
uniform vec2 uTextureSize;
uniform float uGaussWeights[6];

#ifdef SHADER_VERTEX
var_in vec3 attrib0;
var_in vec2 attrib1;

var_out vec2 vTexCoord;

void main()
{
    gl_Position = vec4(attrib1.x * 2.0 - 1.0, attrib1.y * 2.0 - 1.0, 0.0, 1.0);
    CLIP_DEPTH_TO_VULKAN
    vTexCoord = attrib1;
}
#endif

#ifdef SHADER_PIXEL
UNIFORM_SAMPLER sampler2D uImage;
UNIFORM_SAMPLER sampler2D uDepth;

var_in vec2 vTexCoord;

float DepthAt(ivec2 pixel, ivec2 imageSize, ivec2 depthSize)
{
    ivec2 d = ivec2(floor((vec2(pixel) + 0.5) * vec2(depthSize) / vec2(imageSize)));
    return texelFetch(uDepth, clamp(d, ivec2(0, 0), depthSize - ivec2(1, 1)), 0).r;
}

void main()
{
    ivec2 depthSize = textureSize(uDepth, 0);
    ivec2 imageSize = ivec2(uTextureSize);
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 axis = uStage == 0 ? ivec2(1, 0) : ivec2(0, 1);
    float zc = DepthAt(p, imageSize, depthSize);
    vec4 sum = texelFetch(uImage, p, 0) * uGaussWeights[0];
    float total = uGaussWeights[0];
    for (int r = -TAP_RADIUS; r <= TAP_RADIUS; ++r) {
        if (r == 0) {
            continue;
        }
        ivec2 tap = clamp(p + axis * int(floor(float(r) * uStrides + 0.5)), ivec2(0, 0), imageSize - ivec2(1, 1));
        float z = DepthAt(tap, imageSize, depthSize);
        float w = uGaussWeights[abs(r)] * max(0.0, 1.0 - EDGE_SHARPNESS * abs(z - zc) / max(abs(zc), 0.0001));
        sum += texelFetch(uImage, tap, 0) * w;
        total += w;
    }
    outFragment0 = sum / max(total, 0.000001);
}
#endif

#endif
