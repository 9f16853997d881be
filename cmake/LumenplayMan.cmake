# lp_man_page(<target> <description>): build/man/<target>.1, written by
# help2man from the program's --help, whenever the program is rebuilt.
find_program(LP_HELP2MAN help2man)
if(NOT LP_HELP2MAN)
  message(WARNING "help2man is missing (scripts/packages.txt): the man pages are not made")
endif()

function(lp_man_page TARGET DESCRIPTION)
  if(NOT LP_HELP2MAN)
    return()
  endif()
  set(page ${CMAKE_BINARY_DIR}/man/${TARGET}.1)
  add_custom_command(
    OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env LUMENPLAY_BACKEND=headless
            ${LP_HELP2MAN} --no-info --no-discard-stderr --name=${DESCRIPTION}
            --version-string=${PROJECT_VERSION} --output=${page} $<TARGET_FILE:${TARGET}>
    DEPENDS ${TARGET}
    COMMENT "Writing the man page of ${TARGET}"
    VERBATIM)
  add_custom_target(${TARGET}_man ALL DEPENDS ${page})
endfunction()
