# Writes one CTest test for each test function of a Qt Test program, run by its name (see
# brelvix_add_test_functions in CMakeLists.txt here):
#   cmake -DPROGRAM=<program> -DNAME=<test name> -DCOMMAND=<runner words> -DENVIRONMENT=<list>
#         -DTIMEOUT=<seconds> [-DLOCK=<resources>] -DOUTPUT=<file> -P testFunctions.cmake
# The program only lists its functions: it needs no display, and a sanitizer build's leak check
# has nothing to say about it.
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{ASAN_OPTIONS} detect_leaks=0)
execute_process(COMMAND "${PROGRAM}" -functions OUTPUT_VARIABLE listed RESULT_VARIABLE result)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listed}")
if(NOT result EQUAL 0 OR NOT functions)
    message(FATAL_ERROR "${PROGRAM} -functions listed no test function (${result}):\n${listed}")
endif()

set(content "")
foreach(function IN LISTS functions)
    string(REPLACE "()" "" function "${function}")
    set(test "${NAME}/${function}")
    string(APPEND content "add_test([==[${test}]==]")
    foreach(word IN LISTS COMMAND)
        string(APPEND content " [==[${word}]==]")
    endforeach()
    string(APPEND content " [==[${PROGRAM}]==] [==[${function}]==])\n")
    string(APPEND content "set_tests_properties([==[${test}]==] PROPERTIES"
                          " ENVIRONMENT [==[${ENVIRONMENT}]==] TIMEOUT ${TIMEOUT})\n")
    if(LOCK)
        string(APPEND content "set_tests_properties([==[${test}]==] PROPERTIES"
                              " RESOURCE_LOCK [==[${LOCK}]==])\n")
    endif()
endforeach()
file(WRITE "${OUTPUT}" "${content}")
