# The release this tree builds, as the newest entry of packaging/changelog records it: its version
# must be the project's; its date and author become ZARNIK_RELEASE_DATE (YYYY-MM-DD) and
# ZARNIK_MAINTAINER, used by the man pages, the AppStream data and the package.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog changelog_lines)
list(GET changelog_lines 0 changelog_first)
if(NOT changelog_first MATCHES "^zarnik1 \\(([^)]+)\\)")
    message(FATAL_ERROR "packaging/changelog: the first line is not 'zarnik1 (VERSION) ...'")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "packaging/changelog: the newest entry is ${CMAKE_MATCH_1}, the project ${PROJECT_VERSION}")
endif()
foreach(line IN LISTS changelog_lines)
    if(line MATCHES "^ -- (.+>)  (.+)$")
        set(ZARNIK_MAINTAINER "${CMAKE_MATCH_1}")
        execute_process(COMMAND date -u -d "${CMAKE_MATCH_2}" +%Y-%m-%d
            OUTPUT_VARIABLE ZARNIK_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        break()
    endif()
endforeach()
if(NOT ZARNIK_RELEASE_DATE)
    message(FATAL_ERROR "packaging/changelog: the newest entry has no ' -- NAME <EMAIL>  DATE' line")
endif()
