# vantel_gzip_file(<source> <output>)
#
# Compresses <source> at configure time as Debian wants it: best compression and no name or
# time stamp in the header, so the same text always gives the same bytes. A change to <source>
# configures again.

function(vantel_gzip_file source output)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    execute_process(COMMAND gzip -9n -c ${source}
                    OUTPUT_FILE ${output}
                    RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "gzip could not compress ${source}")
    endif()
endfunction()
