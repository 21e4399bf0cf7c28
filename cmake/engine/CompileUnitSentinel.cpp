// The engine-only build includes the framework's headers and compiles none of its modules. The
// core module's header asks every compile unit for a symbol of the module's own source, named
// after the unit's debug or release mode, so that units built in the two modes cannot be linked
// together; this defines it for the mode the engine is built in, which keeps that check.

#include <juce_core/juce_core.h>

namespace juce
{
#if JUCE_DEBUG
this_will_fail_to_link_if_some_of_your_compile_units_are_built_in_debug_mode::
    this_will_fail_to_link_if_some_of_your_compile_units_are_built_in_debug_mode() noexcept
{
}
#else
this_will_fail_to_link_if_some_of_your_compile_units_are_built_in_release_mode::
    this_will_fail_to_link_if_some_of_your_compile_units_are_built_in_release_mode() noexcept
{
}
#endif
} // namespace juce
