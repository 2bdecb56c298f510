# Finds the AngelScript script library and its add-on library (the script array and the other
# add-ons the distribution builds), as Debian's angelscript-dev installs them.
#
# Debian's add-on library is built with AS_DEBIAN_LIB, which puts the library's C++ names in
# namespace AngelScript (the C functions keep their names): the library target carries that
# definition, so that callers of the add-ons link.
#
# Defines AngelScript_FOUND and the imported targets AngelScript::AngelScript (the library with
# its include folder) and AngelScript::Addon (the add-ons; their headers are under
# <include>/angelscript/).
find_path(AngelScript_INCLUDE_DIR NAMES angelscript.h)
find_path(AngelScript_ADDON_INCLUDE_DIR NAMES angelscript/scriptarray.h)
find_library(AngelScript_LIBRARY NAMES angelscript)
find_library(AngelScript_ADDON_LIBRARY NAMES angelscript-addon)

if(AngelScript_INCLUDE_DIR AND EXISTS "${AngelScript_INCLUDE_DIR}/angelscript.h")
    file(STRINGS "${AngelScript_INCLUDE_DIR}/angelscript.h" version_line
         REGEX "^#define ANGELSCRIPT_VERSION_STRING \"[0-9.]+")
    string(REGEX REPLACE ".*\"([0-9.]+).*" "\\1" AngelScript_VERSION "${version_line}")
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(AngelScript
    REQUIRED_VARS AngelScript_LIBRARY AngelScript_ADDON_LIBRARY AngelScript_INCLUDE_DIR AngelScript_ADDON_INCLUDE_DIR
    VERSION_VAR AngelScript_VERSION)

if(AngelScript_FOUND AND NOT TARGET AngelScript::AngelScript)
    add_library(AngelScript::AngelScript UNKNOWN IMPORTED)
    set_target_properties(AngelScript::AngelScript PROPERTIES
        IMPORTED_LOCATION "${AngelScript_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${AngelScript_INCLUDE_DIR}"
        INTERFACE_COMPILE_DEFINITIONS AS_DEBIAN_LIB)
    add_library(AngelScript::Addon UNKNOWN IMPORTED)
    set_target_properties(AngelScript::Addon PROPERTIES
        IMPORTED_LOCATION "${AngelScript_ADDON_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${AngelScript_ADDON_INCLUDE_DIR}"
        INTERFACE_LINK_LIBRARIES AngelScript::AngelScript)
endif()
mark_as_advanced(AngelScript_INCLUDE_DIR AngelScript_ADDON_INCLUDE_DIR AngelScript_LIBRARY AngelScript_ADDON_LIBRARY)
