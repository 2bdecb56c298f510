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
#ifdef SHADER_VERTEX
var_in vec3 attrib0;
void main()
{
    gl_Position = undeclaredValue * vec4(attrib0, 1.0);
}
#endif
#ifdef SHADER_PIXEL
void main()
{
    outFragment0 = vec4(1.0);
}
#endif
#endif
