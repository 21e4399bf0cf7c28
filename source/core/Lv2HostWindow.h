#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace thornwade::lv2
{
struct WindowSize
{
    int width = 0;
    int height = 0;

    bool operator== (const WindowSize& other) const noexcept { return width == other.width && height == other.height; }
    bool operator!= (const WindowSize& other) const noexcept { return ! operator== (other); }
};

/** The host's window around an LV2 editor on X11: the area the host gives the editor (the parent
    window it names) and the host's top-level window that holds that area, seen through a display
    connection of its own. Without the X11 library or a display there is nothing to see or do. */
class HostWindow
{
public:
    /** area: the parent window the host gave the editor. */
    explicit HostWindow (uintptr_t area);
    ~HostWindow();

    /** The size of the area the host gives the editor; none when it cannot be read. */
    std::optional<WindowSize> areaSize() const;

    /** Asks the window manager to make the host's top-level window smaller by these amounts, as a
        drag on its edge would; false when there is no such window to ask about. */
    bool shrinkBy (WindowSize amount) const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
    const uintptr_t area;
};
} // namespace thornwade::lv2
