# Debian's hardening for every program, however the build is configured (a
# plain cmake -DCMAKE_BUILD_TYPE=Release as well as the packaging scripts):
# the flags dpkg-buildflags gives with hardening=+all. Not with the
# sanitizers, which bring their own instrumentation, nor off Linux.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

if(VORLANE_SANITIZE OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

# Fortified calls need the optimiser: every build type but Debug.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "VORLANE_HAS${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported})
        add_compile_options(${flag})
    endif()
endforeach()
# Position-independent programs, and the relocations read-only once loaded.
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_link_options(LINKER:-z,relro LINKER:-z,now)
