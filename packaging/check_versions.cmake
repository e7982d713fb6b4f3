# vantel_check_packaging_versions()
#
# The Debian changelog and the AppStream releases are written by hand; a release that bumps
# PROJECT_VERSION and forgets them would ship a package whose changelog names another version.

function(vantel_check_packaging_versions)
    set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${dir}/changelog ${dir}/org.vantel.Vantel.metainfo.xml)

    file(STRINGS ${dir}/changelog first_line LIMIT_COUNT 1)
    if(NOT first_line MATCHES "^vantel \\(([^)]+)\\) ")
        message(FATAL_ERROR "packaging/changelog: the first line is not a Debian changelog entry")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "packaging/changelog: the newest entry is ${CMAKE_MATCH_1}, the "
                            "project is ${PROJECT_VERSION}; add an entry")
    endif()

    file(READ ${dir}/org.vantel.Vantel.metainfo.xml metainfo)
    if(NOT metainfo MATCHES "<releases>[ \t\r\n]*<release version=\"([^\"]+)\"")
        message(FATAL_ERROR "packaging/org.vantel.Vantel.metainfo.xml: no release listed")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "packaging/org.vantel.Vantel.metainfo.xml: the newest release is "
                            "${CMAKE_MATCH_1}, the project is ${PROJECT_VERSION}; add a release")
    endif()
endfunction()
