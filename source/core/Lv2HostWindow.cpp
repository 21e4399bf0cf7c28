#include "core/Lv2HostWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dlfcn.h>

#include <algorithm>
#include <type_traits>

namespace thornwade::lv2
{
namespace
{
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

/** The X11 library, loaded at run time as the framework loads it (the module does not link it),
    and a display connection of this window's own. */
struct HostWindow::Connection
{
    Connection()
    {
        library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (library == nullptr)
            return;

        const auto load = [this] (auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (dlsym (library, name));
            return function != nullptr;
        };

        const auto loaded = load (openDisplay, "XOpenDisplay") && load (closeDisplay, "XCloseDisplay")
                            && load (getWindowAttributes, "XGetWindowAttributes") && load (queryTree, "XQueryTree")
                            && load (freeData, "XFree") && load (internAtom, "XInternAtom")
                            && load (getWindowProperty, "XGetWindowProperty") && load (resizeWindow, "XResizeWindow")
                            && load (sync, "XSync") && load (setErrorHandler, "XSetErrorHandler");

        if (loaded)
            display = openDisplay (nullptr);
    }

    ~Connection()
    {
        if (display != nullptr)
            closeDisplay (display);

        if (library != nullptr)
            dlclose (library);
    }

    /** Runs the calls with X errors (a window the host has just destroyed) ignored, and waits
        until the server has carried them out. The handler is the process's: it is put back after. */
    template <typename Calls>
    auto withErrorsIgnored (Calls&& calls) const
    {
        const auto previous = setErrorHandler (ignoreError);
        const auto result = calls();
        sync (display, False);
        setErrorHandler (previous);
        return result;
    }

    /** The window that holds this one on the desktop: the first of its ancestors (itself
        included) that the window manager manages, or without one the last before the root. */
    Window topLevelOf (Window window) const
    {
        const auto managedState = internAtom (display, "WM_STATE", True);

        for (auto current = window;;)
        {
            if (managedState != None && hasProperty (current, managedState))
                return current;

            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int numChildren = 0;

            if (queryTree (display, current, &root, &parent, &children, &numChildren) == 0)
                return 0;

            if (children != nullptr)
                freeData (children);

            if (parent == 0 || parent == root)
                return current;

            current = parent;
        }
    }

    bool hasProperty (Window window, Atom property) const
    {
        Atom type = None;
        int format = 0;
        unsigned long numItems = 0, bytesAfter = 0;
        unsigned char* data = nullptr;

        if (getWindowProperty (display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &numItems, &bytesAfter, &data) != Success)
            return false;

        if (data != nullptr)
            freeData (data);

        return type != None;
    }

    void* library = nullptr;
    Display* display = nullptr;

    decltype (&XOpenDisplay) openDisplay = nullptr;
    decltype (&XCloseDisplay) closeDisplay = nullptr;
    decltype (&XGetWindowAttributes) getWindowAttributes = nullptr;
    decltype (&XQueryTree) queryTree = nullptr;
    decltype (&XFree) freeData = nullptr;
    decltype (&XInternAtom) internAtom = nullptr;
    decltype (&XGetWindowProperty) getWindowProperty = nullptr;
    decltype (&XResizeWindow) resizeWindow = nullptr;
    decltype (&XSync) sync = nullptr;
    decltype (&XSetErrorHandler) setErrorHandler = nullptr;
};

HostWindow::HostWindow (uintptr_t areaToUse) : connection (std::make_unique<Connection>()), area (areaToUse)
{
}

HostWindow::~HostWindow() = default;

std::optional<WindowSize> HostWindow::areaSize() const
{
    if (connection->display == nullptr || area == 0)
        return std::nullopt;

    return connection->withErrorsIgnored ([this]() -> std::optional<WindowSize> {
        XWindowAttributes attributes {};

        if (connection->getWindowAttributes (connection->display, static_cast<Window> (area), &attributes) == 0)
            return std::nullopt;

        return WindowSize { attributes.width, attributes.height };
    });
}

bool HostWindow::shrinkBy (WindowSize amount) const
{
    if (connection->display == nullptr || area == 0)
        return false;

    return connection->withErrorsIgnored ([this, amount] {
        const auto topLevel = connection->topLevelOf (static_cast<Window> (area));
        XWindowAttributes attributes {};

        if (topLevel == 0 || connection->getWindowAttributes (connection->display, topLevel, &attributes) == 0)
            return false;

        // The window manager holds the window to its own and the host's limits.
        connection->resizeWindow (connection->display, topLevel, static_cast<unsigned int> (std::max (1, attributes.width - amount.width)),
                                  static_cast<unsigned int> (std::max (1, attributes.height - amount.height)));
        return true;
    });
}
} // namespace thornwade::lv2
