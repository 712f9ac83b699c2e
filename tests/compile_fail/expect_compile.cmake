# Runs the compiler on SOURCE with -D${CASE}. EXPECT=pass: it must compile. EXPECT=fail: it
# must fail, and its output must match REGEX. FLAGS: extra compiler options, separated by |.
string(REPLACE "|" ";" flags "${FLAGS}")
execute_process(
    COMMAND ${COMPILER} -std=c++23 -fsyntax-only -Wall -Wextra -Wpedantic -Wconversion -Wshadow
            -Werror ${flags} -I${INCLUDE_DIR} -D${CASE} ${SOURCE}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(EXPECT STREQUAL "pass")
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${CASE} should compile, but failed:\n${out}")
    endif()
else()
    if(rc EQUAL 0)
        message(FATAL_ERROR "${CASE} should not compile, but did")
    endif()
    if(NOT out MATCHES "${REGEX}")
        message(FATAL_ERROR "${CASE} failed without naming '${REGEX}':\n${out}")
    endif()
endif()
message(STATUS "${CASE}: ${EXPECT} as expected")
