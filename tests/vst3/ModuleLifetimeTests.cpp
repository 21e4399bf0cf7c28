// Whether the module really leaves the process when a host lets go of it.

#include "HostTestSupport.h"

#if defined(__linux__)

 #include <dlfcn.h>

namespace guardhost
{
namespace
{
bool moduleInMemory (const std::string& file)
{
    if (auto* handle = dlopen (file.c_str(), RTLD_NOW | RTLD_NOLOAD))
    {
        dlclose (handle);
        return true;
    }

    return false;
}

// A host that scans plug-ins, or closes and reopens projects, loads and unloads the module many
// times in one session. Each unload must take the module out of memory: one that stays keeps its
// threads and data for the rest of the session, and a rebuilt module never gets loaded anew.
TEST (ModuleUnloading, TakesTheModuleOutOfMemoryEveryTime)
{
    constexpr int cycles = 50;
    const auto file = moduleFileFor (pluginPath());

    ASSERT_FALSE (moduleInMemory (file)) << "the module is in memory before the first load: an earlier test's unload left it there";

    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        {
            std::string error;
            auto module = Module::load (pluginPath(), error);
            ASSERT_TRUE (module != nullptr) << "cycle " << cycle << ": " << error;

            Plugin plugin (module);
            ASSERT_TRUE (plugin.error().empty()) << "cycle " << cycle << ": " << plugin.error();

            ProcessingSetup setup;
            ASSERT_TRUE (plugin.start (setup)) << "cycle " << cycle << ": " << plugin.error();

            const auto result = render (plugin, testSignal (2, setup.maxBlock), setup.maxBlock, Transport {}, {});
            ASSERT_TRUE (result.outputWritten && isFinite (result.output)) << "cycle " << cycle;
        } // the instance goes, then the module: ModuleExit and dlclose

        ASSERT_FALSE (moduleInMemory (file)) << "the module stayed in memory after unload " << cycle;
    }
}
} // namespace
} // namespace guardhost

#endif
