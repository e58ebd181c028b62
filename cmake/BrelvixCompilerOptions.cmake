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
