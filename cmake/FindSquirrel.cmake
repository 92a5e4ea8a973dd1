# Squirrel 3.1: a standalone libsquirrel when installed, else the build inside
# Code::Blocks (libcodeblocks0, headers from codeblocks-dev).
# Defines Squirrel_FOUND and the imported target Squirrel::Squirrel.
find_path(Squirrel_STANDALONE_INCLUDE squirrel.h PATH_SUFFIXES squirrel squirrel3)
find_library(Squirrel_STANDALONE_LIBRARY NAMES squirrel squirrel3)
find_library(Squirrel_STDLIB_LIBRARY NAMES sqstdlib sqstdlib3)

if(Squirrel_STANDALONE_INCLUDE AND Squirrel_STANDALONE_LIBRARY)
  set(Squirrel_INCLUDE_DIR ${Squirrel_STANDALONE_INCLUDE})
  set(Squirrel_LIBRARIES ${Squirrel_STANDALONE_LIBRARY} ${Squirrel_STDLIB_LIBRARY})
  set(Squirrel_FLAVOUR standalone)
else()
  find_path(Squirrel_INCLUDE_DIR squirrel.h PATHS /usr/include/codeblocks/scripting/include NO_DEFAULT_PATH)
  find_library(Squirrel_CB_LIBRARY NAMES codeblocks libcodeblocks.so.0
               PATHS /usr/lib/x86_64-linux-gnu /usr/lib)
  if(NOT Squirrel_CB_LIBRARY AND EXISTS /usr/lib/x86_64-linux-gnu/libcodeblocks.so.0)
    set(Squirrel_CB_LIBRARY /usr/lib/x86_64-linux-gnu/libcodeblocks.so.0)
  endif()
  set(Squirrel_LIBRARIES ${Squirrel_CB_LIBRARY})
  set(Squirrel_FLAVOUR codeblocks)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Squirrel REQUIRED_VARS Squirrel_INCLUDE_DIR Squirrel_LIBRARIES)

if(Squirrel_FOUND AND NOT TARGET Squirrel::Squirrel)
  add_library(Squirrel::Squirrel INTERFACE IMPORTED)
  set_target_properties(Squirrel::Squirrel PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${Squirrel_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${Squirrel_LIBRARIES}")
endif()
