# Fills the directories into a man page that help2man wrote with placeholders, and compresses it as
# Debian's policy asks (gzip -9n, so the same page makes the same bytes). Run at build time,
#   cmake -DTEMPLATE=PAGE.in -DPAGE=PAGE -DEXAMPLES_DIR=DIR -P fill_man_page.cmake
# for the copy in the build tree, or included by the install script with the directory under the
# prefix being installed into. Writes PAGE and PAGE.gz.
foreach(input TEMPLATE PAGE EXAMPLES_DIR)
    if("${${input}}" STREQUAL "")
        message(FATAL_ERROR "fill_man_page.cmake: ${input} is not set")
    endif()
endforeach()
if(NOT IS_ABSOLUTE "${EXAMPLES_DIR}")
    message(FATAL_ERROR "fill_man_page.cmake: the page must name an absolute directory, not ${EXAMPLES_DIR}")
endif()

file(READ "${TEMPLATE}" text)
# A plain replacement, not configure_file(): the text from --help is not ours to expand.
string(REPLACE "@ZARNIK_EXAMPLES_DIR@" "${EXAMPLES_DIR}" text "${text}")
if(text MATCHES "@ZARNIK_[A-Z_]+@")
    message(FATAL_ERROR "fill_man_page.cmake: ${TEMPLATE} holds a placeholder left unfilled: ${CMAKE_MATCH_0}")
endif()
# Removed first: a page an earlier install wrote as root (sudo) cannot be written over by a user,
# but can be removed from the user's build tree.
file(REMOVE "${PAGE}" "${PAGE}.gz")
file(WRITE "${PAGE}" "${text}")
execute_process(COMMAND gzip -9n -c "${PAGE}" OUTPUT_FILE "${PAGE}.gz" COMMAND_ERROR_IS_FATAL ANY)
