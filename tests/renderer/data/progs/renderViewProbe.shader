// Reads the RenderView block as the world's programs do: the position goes through uClipMatrix
// (row-vector matrices stored row by row, applied as M * v), and the colour shows members from
// the block's tail, so a wrong offset or layout changes the pixel: red = uViewWidth, green =
// uZFar, blue = 100 x (uInvFocalCoords.y + the last corner ray's w).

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
uniform mat4 uClipMatrix;
uniform float uViewWidth;
uniform float uZFar;
uniform vec2 uInvFocalCoords;
uniform vec4 uFrustumCorners[4];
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

void main()
{
    gl_Position = uClipMatrix * vec4(attrib0, 1.0);
    CLIP_DEPTH_TO_VULKAN
}
#endif

#ifdef SHADER_PIXEL
void main()
{
    float blue = 100.0 * (uInvFocalCoords.y + uFrustumCorners[3].w);
    outFragment0 = vec4(uViewWidth, uZFar, blue, 255.0) / 255.0;
}
#endif
