# Squirrel 3.1: a standalone libsquirrel (with sqstdlib) when installed, else
# the build inside Code::Blocks (libcodeblocks0, headers from codeblocks-dev).
# Defines Squirrel_FOUND, Squirrel_FLAVOUR (standalone | codeblocks) and the
# imported target Squirrel::Squirrel.
#
# Both builds on 64-bit Linux use 64-bit script integers (_SQ64): the header
# must see the same setting as the library or every SQInteger call breaks.
# The Code::Blocks build proves it by its exported C++ symbol
# sq_vm_malloc(unsigned long long).
find_path(Squirrel_STANDALONE_INCLUDE squirrel.h PATH_SUFFIXES squirrel squirrel3)
find_library(Squirrel_STANDALONE_LIBRARY NAMES squirrel squirrel3)
find_library(Squirrel_STDLIB_LIBRARY NAMES sqstdlib sqstdlib3)

if(Squirrel_STANDALONE_INCLUDE AND Squirrel_STANDALONE_LIBRARY AND Squirrel_STDLIB_LIBRARY)
  set(Squirrel_INCLUDE_DIR ${Squirrel_STANDALONE_INCLUDE})
  set(Squirrel_LIBRARIES ${Squirrel_STANDALONE_LIBRARY} ${Squirrel_STDLIB_LIBRARY})
  set(Squirrel_FLAVOUR standalone)
else()
  find_path(Squirrel_INCLUDE_DIR squirrel.h
            PATHS /usr/include/codeblocks/scripting/include NO_DEFAULT_PATH)
  find_library(Squirrel_CB_LIBRARY NAMES codeblocks libcodeblocks.so.0
               PATHS /usr/lib/x86_64-linux-gnu /usr/lib NO_DEFAULT_PATH)
  set(Squirrel_LIBRARIES ${Squirrel_CB_LIBRARY})
  set(Squirrel_FLAVOUR codeblocks)
endif()

if(NOT DEFINED Squirrel_SQ64)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(Squirrel_SQ64 ON)
  else()
    set(Squirrel_SQ64 OFF)
  endif()
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Squirrel REQUIRED_VARS Squirrel_INCLUDE_DIR Squirrel_LIBRARIES)

if(Squirrel_FOUND AND NOT TARGET Squirrel::Squirrel)
  add_library(Squirrel::Squirrel INTERFACE IMPORTED)
  set_target_properties(Squirrel::Squirrel PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${Squirrel_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${Squirrel_LIBRARIES}")
  if(Squirrel_SQ64)
    set_property(TARGET Squirrel::Squirrel APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS _SQ64)
  endif()
endif()
