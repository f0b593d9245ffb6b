# What differs between Linux, Windows and macOS: where zlib comes from and how
# the shared library is linked. On every platform only the kelmo_* functions
# leave the library, every symbol is resolved when it is linked, and at run
# time it needs nothing but the system's C runtime.

# Sets `out` to the zlib to link into the engine. Linux and MinGW link
# zlib's static archive into the library (Debian's libz.a links into a shared
# object without text relocations; the NEEDED check rejects TEXTREL) and keep
# its symbols hidden. macOS ships zlib as a system library and its SDK has no
# static archive.
function(kelmo_find_zlib out)
  if(APPLE)
    find_library(${out} NAMES z REQUIRED)
  else()
    find_library(${out} NAMES libz.a REQUIRED)
  endif()
endfunction()

# The export set and run-time dependencies of the shared library `target`.
function(kelmo_shared_library_link_options target)
  if(WIN32)
    # kelmo_ffi.dll with its import library. The header's export macro marks
    # the kelmo_* functions __declspec(dllexport), and a DLL with explicit
    # exports exports nothing else.
    set_target_properties(${target} PROPERTIES PREFIX "")
    if(MINGW)
      # libstdc++, libgcc and winpthread (behind the per-thread last error) go
      # in statically: the DLL imports only KERNEL32 and the C runtime.
      target_link_options(${target} PRIVATE -static -Wl,--exclude-libs,ALL)
    endif()
  elseif(APPLE)
    # libkelmo_ffi.dylib, found by hosts through their rpath. The exported
    # symbols list plays the part of the version script; ld64 resolves every
    # symbol at link time by default. The C++ runtime (libc++) is part of the
    # system there.
    set(exports ${PROJECT_SOURCE_DIR}/kelmo-ffi/exports.macos)
    set_target_properties(${target} PROPERTIES
      MACOSX_RPATH ON
      INSTALL_NAME_DIR "@rpath"
      LINK_DEPENDS ${exports})
    target_link_options(${target} PRIVATE "LINKER:-exported_symbols_list,${exports}")
  else()
    # ELF: the version script hides every symbol but kelmo_* (template
    # instantiations of the standard library included), and symbols of the
    # static archives (kelmo-core, zlib, the C++ runtime) stay local.
    set(exports ${PROJECT_SOURCE_DIR}/kelmo-ffi/exports.map)
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--as-needed -Wl,--version-script=${exports})
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${exports})
    if(NOT KELMO_SANITIZE)
      # Self-contained at run time: the C++ runtime and libgcc go in
      # statically, and every symbol must be resolved at link time.
      target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,-z,defs)
    endif()
  endif()
endfunction()
