// The standalone application's entry point, in front of the framework's (the build links the
// program with the framework's main renamed). The framework opens its window whatever the command
// line says, and without a display it dies inside the window system: this answers --help and
// --version itself and refuses to start without a display it can open, in one line each.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int __real_main (int argc, char* argv[]);
extern "C" int __wrap_main (int argc, char* argv[]);

namespace
{
const char* const productName = "Thornwade Modulation";

std::string programName (const char* argument)
{
    const std::string path = argument != nullptr ? argument : "thornwade-modulation";
    const auto slash = path.find_last_of ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

/** Why the window system cannot be reached, or an empty text when it can. */
std::string missingDisplay()
{
    const char* display = std::getenv ("DISPLAY");

    // The framework would fall back to ":0.0", which may be another user's display.
    if (display == nullptr || *display == '\0')
        return "no display to open the window on: DISPLAY is not set";

    // The framework loads the X library itself at run time; so does this check.
    void* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

    if (library == nullptr)
        return "the X11 library (libX11.so.6) is not installed";

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    auto* openDisplay = reinterpret_cast<OpenDisplay> (dlsym (library, "XOpenDisplay"));
    auto* closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (library, "XCloseDisplay"));
    std::string problem;

    if (openDisplay == nullptr || closeDisplay == nullptr)
        problem = "the X11 library (libX11.so.6) cannot open displays";
    else if (auto* connection = openDisplay (display))
        closeDisplay (connection);
    else
        problem = std::string ("cannot open the display \"") + display + "\" for the window";

    dlclose (library);
    return problem;
}
} // namespace

extern "C" int __wrap_main (int argc, char* argv[])
{
    const auto name = programName (argc > 0 ? argv[0] : nullptr);

    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--help") == 0 || std::strcmp (argv[i], "-h") == 0)
        {
            std::printf ("Usage: %s [--help] [--version]\n"
                         "Opens %s %s, the stereo modulation effect, in a window of its own,\n"
                         "playing through the computer's audio device.\n"
                         "  --help     show this text and exit\n"
                         "  --version  show the version and exit\n",
                         name.c_str(), productName, JucePlugin_VersionString);
            return 0;
        }

        if (std::strcmp (argv[i], "--version") == 0)
        {
            std::printf ("%s %s\n", productName, JucePlugin_VersionString);
            return 0;
        }
    }

    if (const auto problem = missingDisplay(); ! problem.empty())
    {
        std::fprintf (stderr, "%s: %s\n", name.c_str(), problem.c_str());
        return 1;
    }

    return __real_main (argc, argv);
}
