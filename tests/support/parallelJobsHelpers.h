// Helpers of the tests and benchmarks that run the parallel job system.
#pragma once

#include "core/cvar.h"
#include "core/parallelJobs.h"

extern zadCvar jobs_concurrentThreads;

namespace jobtest {

// (Re)starts the job manager with the given number of active workers; nothing when it already
// runs with them. Job lists stay allocated across the restart.
inline void UseWorkers(int32 workers)
{
    zadParallelJobManagerLocal& manager = ParallelJobManagerLocal();
    if (manager.IsInit() && manager.GetNumThreads() == workers) {
        return;
    }
    if (manager.IsInit()) {
        manager.Shutdown();
    }
    jobs_concurrentThreads.SetInt(workers);
    manager.Init();
}

} // namespace jobtest
