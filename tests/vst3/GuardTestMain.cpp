// The guard tests' program: `thornwade_vst3_guard_tests --plugin=<bundle or module file>`, with
// GoogleTest's own options; `--list` prints what the module offers instead of testing it.

#include "HostTestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#if ! defined(_WIN32)
 #include <unistd.h>
#endif

namespace
{
namespace fs = std::filesystem;
using namespace guardhost;

#if ! defined(_WIN32)
void setVariable (const char* name, const char* value)
{
    if (value != nullptr)
        setenv (name, value, 1);
    else
        unsetenv (name);
}
#endif

/** Keeps the plug-in from reaching for the network and from touching the user's files.

    The plug-in checks for updates once a day and skips the look-up while its cache is fresh: the
    program gives it a throw-away home with a cache written just now. A look-up that started anyway
    would keep the module in memory for as long as it runs, which would spoil the unloading test,
    so the proxy variables also point at a port nothing listens on. */
class OfflineHome
{
public:
    OfflineHome()
    {
        const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds> (
                               std::chrono::system_clock::now().time_since_epoch()).count();

       #if defined(_WIN32)
        // The Windows build keeps its files in the user's application data folder, which the
        // environment cannot move: the cache is written there, as the other test programs do.
        const auto* appData = std::getenv ("APPDATA");
        const auto dataFolder = appData != nullptr ? fs::path (appData) : fs::temp_directory_path();
       #else
        std::random_device entropy;
        home = fs::temp_directory_path() / ("thornwade-vst3-home-" + std::to_string (getpid()) + "-" + std::to_string (entropy()));
        fs::create_directories (home);
        setVariable ("HOME", home.string().c_str());
        setVariable ("XDG_CONFIG_HOME", nullptr);
        const auto dataFolder = home / ".config";

        for (const auto* name : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            setVariable (name, "http://127.0.0.1:9");

        for (const auto* name : { "no_proxy", "NO_PROXY" })
            setVariable (name, nullptr);

        // The program never opens a window; the framework's message thread would otherwise
        // connect to the display on every load of the module.
        setVariable ("DISPLAY", nullptr);
        setVariable ("WAYLAND_DISPLAY", nullptr);
       #endif

        // The time of the last look-up on the first line, then the versions list (empty: nothing newer).
        const auto cacheFolder = dataFolder / "Thornwade Audio";
        std::error_code ignored;
        fs::create_directories (cacheFolder, ignored);
        std::ofstream (cacheFolder / "update-check.txt", std::ios::binary) << nowMs << "\n";
    }

    ~OfflineHome()
    {
        std::error_code ignored;

        if (! home.empty())
            fs::remove_all (home, ignored);
    }

private:
    fs::path home;
};

std::string flags (sb::int32 value)
{
    std::string text;
    const std::pair<sb::int32, const char*> names[] {
        { vst::ParameterInfo::kCanAutomate, "automate" }, { vst::ParameterInfo::kIsReadOnly, "read-only" },
        { vst::ParameterInfo::kIsWrapAround, "wrap" },    { vst::ParameterInfo::kIsList, "list" },
        { vst::ParameterInfo::kIsHidden, "hidden" },      { vst::ParameterInfo::kIsProgramChange, "program" },
        { vst::ParameterInfo::kIsBypass, "bypass" },
    };

    for (const auto& [bit, name] : names)
        if ((value & bit) != 0)
            text += std::string (text.empty() ? "" : ",") + name;

    return text;
}

int listModule()
{
    std::string error;
    auto module = Module::load (pluginPath(), error);

    if (module == nullptr)
    {
        std::fprintf (stderr, "cannot load %s: %s\n", pluginPath().c_str(), error.c_str());
        return 1;
    }

    auto* factory = module->factory();
    sb::PFactoryInfo factoryInfo {};
    factory->getFactoryInfo (&factoryInfo);
    std::printf ("module %s\nfactory vendor \"%s\" url \"%s\" flags %d\n", module->libraryFile().c_str(),
                 factoryInfo.vendor, factoryInfo.url, factoryInfo.flags);

    sb::IPluginFactory2* factory2 = nullptr;
    factory->queryInterface (sb::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2));

    for (sb::int32 i = 0; i < factory->countClasses(); ++i)
    {
        sb::PClassInfo2 info {};

        if (factory2 != nullptr && factory2->getClassInfo2 (i, &info) == sb::kResultOk)
        {
            std::printf ("class %d: \"%s\" \"%s\" cid %s sub \"%s\" vendor \"%s\" version %s sdk %s\n", i, info.category,
                         info.name, toHex (info.cid).c_str(), info.subCategories, info.vendor, info.version, info.sdkVersion);
        }
        else
        {
            sb::PClassInfo plain {};
            factory->getClassInfo (i, &plain);
            std::printf ("class %d: \"%s\" \"%s\" cid %s\n", i, plain.category, plain.name, toHex (plain.cid).c_str());
        }
    }

    if (factory2 != nullptr)
        factory2->release();

    {
        Plugin plugin (module);

        if (! plugin.error().empty())
        {
            std::fprintf (stderr, "the instance did not come up: %s\n", plugin.error().c_str());
            return 1;
        }

        for (auto direction : { vst::kInput, vst::kOutput })
        {
            for (sb::int32 i = 0; i < plugin.component()->getBusCount (vst::kAudio, direction); ++i)
            {
                vst::BusInfo bus {};
                plugin.component()->getBusInfo (vst::kAudio, direction, i, bus);
                std::printf ("audio %s bus %d: \"%s\" %d channels, flags %u\n", direction == vst::kInput ? "input" : "output", i,
                             toUtf8 (bus.name).c_str(), bus.channelCount, bus.flags);
            }
        }

        std::printf ("%zu parameters:\n", plugin.parameters().size());

        for (const auto& info : plugin.parameters())
            std::printf ("  id %10u  \"%s\"  units \"%s\"  steps %d  default %.6f  [%s]\n", info.id, toUtf8 (info.title).c_str(),
                         toUtf8 (info.units).c_str(), info.stepCount, info.defaultNormalizedValue, flags (info.flags).c_str());

        const auto state = plugin.state();
        std::printf ("state: %zu bytes\n", state.size());

        if (const auto layout = StateLayout::of (state))
            std::printf ("  XML %zu bytes, trailer private data %llu bytes\n", layout->xmlLength,
                         (unsigned long long) layout->privateSize);

        for (const auto& [id, value] : parameterValuesIn (state))
            std::printf ("  %s = %g\n", id.c_str(), value);
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    bool list = false;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];

        if (argument.rfind ("--plugin=", 0) == 0)
            setPluginPath (argument.substr (9));
        else if (argument == "--list")
            list = true;
        else
        {
            std::fprintf (stderr, "unknown option %s\nusage: %s --plugin=<bundle or module> [--list] [GoogleTest options]\n",
                          argument.c_str(), argv[0]);
            return 2;
        }
    }

    if (pluginPath().empty())
    {
        std::fprintf (stderr, "usage: %s --plugin=<bundle or module> [--list] [GoogleTest options]\n", argv[0]);
        return 2;
    }

    const OfflineHome offline;
    return list ? listModule() : RUN_ALL_TESTS();
}
