// The one list of the product's graphics back ends. Every back end reaches the registry through
// this list, never through a static initialiser of its own, so no back end can be dropped by the
// linker. The Direct3D 11 and Vulkan back ends join the list when they exist.
#include "rhi/rhiAdapter.h"

void RHIGL_CreateBackend();

namespace {

const zadRHIBackendEntry kBackends[] = {
    {"opengl", &RHIGL_CreateBackend},
};

} // namespace

const zadRHIBackendEntry* RHI_GetBackendList(int32& count)
{
    count = static_cast<int32>(sizeof(kBackends) / sizeof(kBackends[0]));
    return kBackends;
}
