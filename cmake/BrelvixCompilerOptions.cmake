add_library(brelvix_warnings INTERFACE)
target_compile_options(brelvix_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(BRELVIX_WERROR)
    target_compile_options(brelvix_warnings INTERFACE -Werror)
endif()

if(BRELVIX_SANITIZE)
    # Any report ends the process with an error, so a sanitizer finding fails the test run.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# The program carries no path of the machine that built it. Log lines name their call site through
# std::source_location, so source files are recorded relative to the source tree; debug info
# names them relative to it too, so a debugger or symbolizer started there finds them. ccache,
# given a base directory, compiles with paths relative to the build directory: the relative map.
# ccache hashes only the right-hand side of a map: a changed left-hand side alone would still
# take objects cached for the old one (this order differs from the first, mistaken, one).
file(RELATIVE_PATH brelvix_source_from_build "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
file(RELATIVE_PATH brelvix_build_from_source "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
string(REGEX REPLACE "/$" "" brelvix_source_from_build "${brelvix_source_from_build}")
string(REGEX REPLACE "/$" "" brelvix_build_from_source "${brelvix_build_from_source}")
if(brelvix_source_from_build)
    add_compile_options("-fmacro-prefix-map=${brelvix_source_from_build}/=")
endif()
add_compile_options("-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/="
                    "-fmacro-prefix-map=${PROJECT_BINARY_DIR}/="
                    "-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.")
if(brelvix_build_from_source MATCHES "^\\.\\.")
    add_compile_options("-fdebug-prefix-map=${PROJECT_BINARY_DIR}=${brelvix_build_from_source}")
endif()
