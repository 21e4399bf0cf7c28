// Runs a Windows installer or uninstaller with its pages on the screen and goes through them as
// a user does, clicking the button that goes on (Next, I Agree, Install, Finish) once a page has
// settled, or Cancel after the number of pages asked for. Every page is printed as the user sees
// it, one control a line:
//
//   page 2
//     1 Button "I &Agree"
//     1006 Static "Please review the licence terms ..."
//
// and a picture shown on a page (a bitmap control) is captured from the screen into
// <folder>/page-<n>.bmp when a folder is given, the whole window into <folder>/page-<n>-window.bmp.
// Exits with the program's own exit status.
//
//   thornwade_installer_pages [--cancel-after N] [--pictures FOLDER] PROGRAM [ARGUMENTS...]

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace
{
constexpr int goOnButton = 1;
constexpr int cancelButton = 2;
constexpr DWORD pollMilliseconds = 100;
constexpr int settledPolls = 5;
constexpr DWORD giveUpMilliseconds = 180000;
constexpr size_t maxTextLength = 400;

struct Control
{
    HWND window;
    int id;
    std::wstring kind;
    std::wstring text;
    bool enabled;
    bool picture;
};

std::string utf8 (const std::wstring& text)
{
    if (text.empty())
        return {};

    const auto size = WideCharToMultiByte (CP_UTF8, 0, text.data(), (int) text.size(), nullptr, 0, nullptr, nullptr);
    std::string result ((size_t) size, '\0');
    WideCharToMultiByte (CP_UTF8, 0, text.data(), (int) text.size(), result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring textOf (HWND window)
{
    // WM_GETTEXT works across processes; GetWindowText does not for another process's controls.
    const auto length = (int) SendMessageW (window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text ((size_t) length + 1, L'\0');
    SendMessageW (window, WM_GETTEXT, (WPARAM) text.size(), (LPARAM) text.data());
    text.resize (wcslen (text.c_str()));
    return text;
}

std::wstring kindOf (HWND window)
{
    wchar_t name[64] {};
    GetClassNameW (window, name, 64);
    return name;
}

/** The program's visible dialog window, the one its pages are shown in. */
HWND findDialog (DWORD processId)
{
    struct Search
    {
        DWORD processId;
        HWND found;
    } search { processId, nullptr };

    EnumWindows (
        [] (HWND window, LPARAM parameter) -> BOOL {
            auto& s = *reinterpret_cast<Search*> (parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId (window, &owner);

            if (owner == s.processId && IsWindowVisible (window) && kindOf (window) == L"#32770")
            {
                s.found = window;
                return FALSE;
            }

            return TRUE;
        },
        (LPARAM) &search);

    return search.found;
}

std::vector<Control> visibleControls (HWND dialog)
{
    std::vector<Control> controls;

    EnumChildWindows (
        dialog,
        [] (HWND window, LPARAM parameter) -> BOOL {
            if (! IsWindowVisible (window))
                return TRUE;

            const auto kind = kindOf (window);
            const auto type = GetWindowLongW (window, GWL_STYLE) & SS_TYPEMASK;
            const auto picture = kind == L"Static" && type == SS_BITMAP;
            // An icon's "text" is its resource number, no words.
            const auto text = kind == L"Static" && type == SS_ICON ? std::wstring() : textOf (window);
            reinterpret_cast<std::vector<Control>*> (parameter)->push_back (
                { window, GetDlgCtrlID (window), kind, text, IsWindowEnabled (window) != FALSE, picture });
            return TRUE;
        },
        (LPARAM) &controls);

    return controls;
}

std::wstring describe (const std::vector<Control>& controls)
{
    std::wstring page;

    for (const auto& c : controls)
    {
        // The page's own dialog holds the controls; its frame has no text worth reporting.
        if (c.kind == L"#32770")
            continue;

        // A licence's whole text says nothing more than its first lines.
        const auto text = c.text.size() > maxTextLength ? c.text.substr (0, maxTextLength) + L"..." : c.text;
        page += L"  " + std::to_wstring (c.id) + L" " + c.kind + L" \"" + text + L"\"" + (c.enabled ? L"" : L" disabled")
                + (c.picture ? L" picture" : L"") + L"\n";
    }

    return page;
}

/** What the screen shows of a window, as a bottom-up 24-bit BMP file. */
bool capture (HWND window, const std::wstring& file)
{
    RECT area {};
    GetClientRect (window, &area);
    const auto width = (int) (area.right - area.left);
    const auto height = (int) (area.bottom - area.top);

    if (width <= 0 || height <= 0)
        return false;

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;

    // The screen's own pixels where the window is: what the user sees of it.
    POINT origin {};
    ClientToScreen (window, &origin);

    void* pixels = nullptr;
    auto* source = GetDC (nullptr);
    auto* memory = CreateCompatibleDC (source);
    auto* bitmap = CreateDIBSection (source, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    auto* previous = SelectObject (memory, bitmap);
    const auto copied = BitBlt (memory, 0, 0, width, height, source, origin.x, origin.y, SRCCOPY) != FALSE;
    GdiFlush();

    const auto rowBytes = (DWORD) (((width * 3 + 3) / 4) * 4);
    const auto pixelBytes = rowBytes * (DWORD) height;
    BITMAPFILEHEADER header {};
    header.bfType = 0x4d42;
    header.bfOffBits = sizeof (BITMAPFILEHEADER) + sizeof (BITMAPINFOHEADER);
    header.bfSize = header.bfOffBits + pixelBytes;
    info.bmiHeader.biSizeImage = pixelBytes;

    auto written = false;
    if (copied)
    {
        if (auto* out = _wfopen (file.c_str(), L"wb"))
        {
            written = fwrite (&header, sizeof (header), 1, out) == 1 && fwrite (&info.bmiHeader, sizeof (BITMAPINFOHEADER), 1, out) == 1
                      && fwrite (pixels, 1, pixelBytes, out) == pixelBytes;
            written = fclose (out) == 0 && written;
        }
    }

    SelectObject (memory, previous);
    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (nullptr, source);
    return written;
}

std::wstring quotedForCommandLine (const std::wstring& argument)
{
    if (! argument.empty() && argument.find_first_of (L" \t\"") == std::wstring::npos)
        return argument;

    std::wstring quoted = L"\"";
    for (const auto c : argument)
        quoted += c == L'"' ? std::wstring (L"\\\"") : std::wstring (1, c);
    return quoted + L"\"";
}

int usage()
{
    std::fprintf (stderr, "usage: thornwade_installer_pages [--cancel-after N] [--pictures FOLDER] PROGRAM [ARGUMENTS...]\n");
    return 2;
}
} // namespace

int main()
{
    int count = 0;
    auto** arguments = CommandLineToArgvW (GetCommandLineW(), &count);
    int cancelAfter = 0;
    std::wstring pictures;
    int next = 1;

    for (; next < count && arguments[next][0] == L'-'; next += 2)
    {
        if (next + 1 >= count)
            return usage();

        if (std::wstring (arguments[next]) == L"--cancel-after")
            cancelAfter = _wtoi (arguments[next + 1]);
        else if (std::wstring (arguments[next]) == L"--pictures")
            pictures = arguments[next + 1];
        else
            return usage();
    }

    if (next >= count)
        return usage();

    // The program's own command line, written out whole: the uninstaller reads `_?=` to its end.
    std::wstring commandLine = quotedForCommandLine (arguments[next]);
    for (int i = next + 1; i < count; ++i)
        commandLine += L" " + std::wstring (arguments[i]);

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};

    if (! CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    {
        std::fprintf (stderr, "thornwade_installer_pages: cannot start %s\n", utf8 (commandLine).c_str());
        return 2;
    }

    std::wstring shown;
    int stablePolls = 0;
    int pages = 0;
    auto cancelled = false;
    const auto start = GetTickCount();

    while (WaitForSingleObject (process.hProcess, pollMilliseconds) == WAIT_TIMEOUT)
    {
        if (GetTickCount() - start > giveUpMilliseconds)
        {
            std::fprintf (stderr, "thornwade_installer_pages: the program did not finish its pages in time\n");
            TerminateProcess (process.hProcess, 3);
            return 3;
        }

        auto* dialog = findDialog (process.dwProcessId);
        if (dialog == nullptr || cancelled)
            continue;

        const auto controls = visibleControls (dialog);
        const auto page = describe (controls);

        if (page != shown)
        {
            shown = page;
            stablePolls = 0;
            continue;
        }

        if (++stablePolls != settledPolls)
            continue;

        // A page whose button is not there or not enabled yet is still busy (the install's
        // progress): look again until it has settled with the button to click.
        const auto answer = cancelAfter > 0 && pages + 1 >= cancelAfter ? cancelButton : goOnButton;
        auto* button = GetDlgItem (dialog, answer);

        if (button == nullptr || ! IsWindowEnabled (button))
        {
            stablePolls = 0;
            continue;
        }

        ++pages;
        std::printf ("page %d\n%s", pages, utf8 (page).c_str());

        if (! pictures.empty())
        {
            const auto name = pictures + L"\\page-" + std::to_wstring (pages);

            for (const auto& c : controls)
                if (c.picture && ! capture (c.window, name + L".bmp"))
                    std::fprintf (stderr, "thornwade_installer_pages: cannot capture the picture of page %d\n", pages);

            capture (dialog, name + L"-window.bmp");
        }

        std::fflush (stdout);
        PostMessageW (button, BM_CLICK, 0, 0);
        cancelled = answer == cancelButton;
    }

    DWORD status = 0;
    GetExitCodeProcess (process.hProcess, &status);
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    LocalFree (arguments);
    return (int) status;
}
