// A program whose vertex stage does not compile (an undeclared name).
#ifdef HLSL
#ifdef SHADER_VERTEX
float4 main(float3 pos : ATTRIB0) : SV_Position
{
    return float4(pos, 1.0) * undeclaredValue;
}
#endif
#ifdef SHADER_PIXEL
float4 main() : SV_Target
{
    return float4(1.0, 0.0, 0.0, 1.0);
}
#endif
#endif
