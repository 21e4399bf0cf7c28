# The project's folders in the user's cache, where the scripts keep what they make once: a folder
# named by an environment variable, or thornwade/SUBFOLDER in XDG_CACHE_HOME, or in ~/.cache.
function(thornwade_user_cache_folder result variable subfolder)
    if(${result})
        return()
    elseif(DEFINED ENV{${variable}})
        set(${result} "$ENV{${variable}}" PARENT_SCOPE)
    elseif(DEFINED ENV{XDG_CACHE_HOME})
        set(${result} "$ENV{XDG_CACHE_HOME}/thornwade/${subfolder}" PARENT_SCOPE)
    else()
        set(${result} "$ENV{HOME}/.cache/thornwade/${subfolder}" PARENT_SCOPE)
    endif()
endfunction()

# Where scripts/framework unpacks JUCE 7.0.5 on a system that ships another version.
thornwade_user_cache_folder(THORNWADE_FRAMEWORK_CACHE THORNWADE_FRAMEWORK_CACHE juce-7.0.5)
