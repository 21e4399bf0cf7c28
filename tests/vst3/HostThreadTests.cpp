// A host that gives the plug-in no run loop of its own, as Linux hosts without an open editor do:
// the framework then serves its message thread privately, and the link that keeps the effect
// switch and the host bypass opposite runs there, while the host's own thread edits and reads
// parameters, a second host thread restores saved states and the audio thread automates the
// effect switch. Built and run with the thread sanitizer: any report fails the program.

#include "HostTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace guardhost;

constexpr int blockLength = 256;

class HostThreads : public Hosted<>
{
};

TEST_F (HostThreads, AutomationTheLinkAndRestoresFromAnotherThreadShareNoData)
{
    auto plugin = makePlugin();
    ASSERT_TRUE (plugin != nullptr);

    ProcessingSetup setup;
    setup.maxBlock = blockLength;
    ASSERT_TRUE (plugin->start (setup)) << plugin->error();

    const auto power = plugin->parameterId (titles::power);
    const auto bypass = plugin->parameterId (titles::bypass);
    const auto outputGain = plugin->parameterId (titles::outputGain);
    const auto tremoloShape = plugin->parameterId (titles::tremoloShape);
    ASSERT_TRUE (power != vst::kNoParamId && bypass != vst::kNoParamId && outputGain != vst::kNoParamId && tremoloShape != vst::kNoParamId);

    const auto saved = plugin->state();
    std::atomic<bool> stop { false };

    // The audio thread: the effect switch goes off and on by automation, the output gain moves.
    std::thread audio ([&]
    {
        const auto input = testSignal (2, blockLength, 3);
        GuardedChannels in (2, blockLength), out (2, blockLength);

        for (int ch = 0; ch < 2; ++ch)
            in.fill (ch, input[(std::size_t) ch].data());

        auto changes = sb::owned (new ParameterChanges());
        Transport transport;

        for (int block = 0; ! stop; ++block)
        {
            changes->clear();
            changes->add (power, 0, (block / 8) % 2 == 0 ? 1.0 : 0.0);
            changes->add (outputGain, 17, 0.3 + 0.01 * (block % 20));

            Block hostBlock (in.pointers(), out.pointers(), 2, blockLength, transport.at ((std::int64_t) block * blockLength), changes);
            plugin->process (hostBlock.data);

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // A second host thread restoring the project now and then.
    std::thread restorer ([&]
    {
        while (! stop)
        {
            plugin->restore (saved);
            std::this_thread::sleep_for (std::chrono::milliseconds (37));
        }
    });

    // The host's own thread: edits and reads, as its generic editor and automation lanes do.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);

    for (int i = 0; std::chrono::steady_clock::now() < until; ++i)
    {
        plugin->controller()->setParamNormalized (tremoloShape, (i % 10) / 9.0);
        (void) plugin->controller()->getParamNormalized (power);
        (void) plugin->controller()->getParamNormalized (bypass);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    stop = true;
    audio.join();
    restorer.join();

    // The link ran: it told the host of the bypass it set when the switch went off or on.
    const auto edits = plugin->handler().edits();
    EXPECT_TRUE (std::any_of (edits.begin(), edits.end(), [&] (const ComponentHandler::Edit& edit)
                              { return edit.id == bypass && edit.kind == ComponentHandler::Edit::Kind::perform; }));
}
} // namespace
