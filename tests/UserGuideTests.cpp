#include "core/UserGuide.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** A scratch folder standing in for a file system root, removed afterwards. */
struct ScratchRoot
{
    juce::File root = juce::File::createTempFile ("thornwade-install");

    ScratchRoot() { root.createDirectory(); }
    ~ScratchRoot() { root.deleteRecursively(); }

    juce::File file (const char* path) const
    {
        const auto f = root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.create();
        return f;
    }
};

// Each package's layout as its packaging script lays it out: where the plug-in's binaries land
// and where the guide goes. Every binary of a package finds that package's guide.
TEST (InstalledUserGuide, EachPackageFindsItsGuideFromEveryBinaryItInstalls)
{
    const struct
    {
        const char* package;
        std::vector<const char*> binaries;
        const char* guide;
    } cases[] {
        { "the Debian package",
          { "usr/lib/vst3/Thornwade Modulation.vst3/Contents/x86_64-linux/Thornwade Modulation.so",
            "usr/lib/lv2/Thornwade Modulation.lv2/Thornwade Modulation.so", "usr/bin/thornwade-modulation" },
          "usr/share/doc/thornwade-modulation/user-guide.html" },
        { "the Linux tarball, unpacked",
          { "Downloads/thornwade-modulation-1.2.0-linux-x86_64/Thornwade Modulation.vst3/Contents/x86_64-linux/Thornwade Modulation.so",
            "Downloads/thornwade-modulation-1.2.0-linux-x86_64/Thornwade Modulation.lv2/Thornwade Modulation.so",
            "Downloads/thornwade-modulation-1.2.0-linux-x86_64/thornwade-modulation" },
          "Downloads/thornwade-modulation-1.2.0-linux-x86_64/user-guide.html" },
        { "the Windows installer",
          { "Program Files/Common Files/VST3/Thornwade Modulation.vst3/Contents/x86_64-win/Thornwade Modulation.vst3" },
          "Program Files/Thornwade DSP/Thornwade Modulation/user-guide.html" },
        { "the Windows zip, unpacked",
          { "Downloads/thornwade-modulation-1.2.0-windows-vst3/Thornwade Modulation.vst3/Contents/x86_64-win/Thornwade Modulation.vst3" },
          "Downloads/thornwade-modulation-1.2.0-windows-vst3/user-guide.html" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.package);
        const ScratchRoot scratch;
        const auto guide = scratch.file (c.guide);

        for (const auto* binary : c.binaries)
        {
            SCOPED_TRACE (binary);
            EXPECT_EQ (thornwade::findInstalledUserGuide (scratch.file (binary)), guide);
        }
    }
}

// A guide that is not the package's own is never opened: a file of that name elsewhere in the
// user's folders, a guide of an unpacked package the bundle was copied away from, a folder by
// the guide's name.
TEST (InstalledUserGuide, NoneIsFoundWhereNoPackagePutOne)
{
    const ScratchRoot scratch;
    scratch.file ("home/user-guide.html");
    scratch.file ("home/Downloads/thornwade-modulation-1.2.0-linux-x86_64/user-guide.html");
    scratch.root.getChildFile ("home/plugins/user-guide.html").createDirectory();
    scratch.file ("home/share/doc/another-product/user-guide.html");

    for (const auto* binary : { "home/.vst3/Thornwade Modulation.vst3/Contents/x86_64-linux/Thornwade Modulation.so",
                                "home/.lv2/Thornwade Modulation.lv2/Thornwade Modulation.so",
                                "home/plugins/Thornwade Modulation.vst3/Contents/x86_64-win/Thornwade Modulation.vst3" })
    {
        SCOPED_TRACE (binary);
        EXPECT_EQ (thornwade::findInstalledUserGuide (scratch.file (binary)), juce::File());
    }

    EXPECT_EQ (thornwade::findInstalledUserGuide (juce::File()), juce::File());
}

// A bundle unpacked beside an installed package's prefix takes the guide beside it first.
TEST (InstalledUserGuide, TheGuideBesideTheBundleComesFirst)
{
    const ScratchRoot scratch;
    scratch.file ("usr/share/doc/thornwade-modulation/user-guide.html");
    const auto beside = scratch.file ("usr/lib/vst3/user-guide.html");

    EXPECT_EQ (thornwade::findInstalledUserGuide (
                   scratch.file ("usr/lib/vst3/Thornwade Modulation.vst3/Contents/x86_64-linux/Thornwade Modulation.so")),
               beside);
}
} // namespace
