struct Light { float3 dir; };

struct Light { float4 color; };
