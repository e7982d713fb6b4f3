# vantel_embed_version_info(<executable>
#     PRODUCT_NAME <text> FILE_VERSION <a.b.c.d> COPYRIGHT <text> COMMENTS <text>
#     [LANGUAGE <hex>] [CODE_PAGE <hex>])
#
# Builds the executable's version-information block from these values and links it into the
# executable's own ELF section, where the About box reads it back.

set(VANTEL_VERSION_INFO_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vantel_embed_version_info target)
    cmake_parse_arguments(V "" "PRODUCT_NAME;FILE_VERSION;COPYRIGHT;COMMENTS;LANGUAGE;CODE_PAGE"
                          "" ${ARGN})
    if(NOT V_LANGUAGE)
        set(V_LANGUAGE 0419)
    endif()
    if(NOT V_CODE_PAGE)
        set(V_CODE_PAGE 04E3)
    endif()
    if(NOT V_FILE_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
        message(FATAL_ERROR "vantel_embed_version_info: FILE_VERSION must have four parts")
    endif()

    if(NOT TARGET vantel_version_gen)
        add_executable(vantel_version_gen
            ${VANTEL_VERSION_INFO_DIR}/version_info_gen.cpp
            ${CMAKE_SOURCE_DIR}/platform/version_resource.cpp)
        target_link_libraries(vantel_version_gen PRIVATE vantel_settings)
        # A build tool, not part of the installed program.
        set_target_properties(vantel_version_gen PROPERTIES
            RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/cmake)
    endif()

    get_target_property(file_name ${target} OUTPUT_NAME)
    if(NOT file_name)
        set(file_name ${target})
    endif()
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_info.cpp)
    add_custom_command(
        OUTPUT ${out}
        COMMAND vantel_version_gen ${out} ${V_FILE_VERSION} ${V_LANGUAGE} ${V_CODE_PAGE}
                "ProductName=${V_PRODUCT_NAME}"
                "FileDescription=${V_PRODUCT_NAME}"
                "FileVersion=${V_FILE_VERSION}"
                "ProductVersion=${V_FILE_VERSION}"
                "InternalName=${file_name}"
                "OriginalFilename=${file_name}"
                "LegalCopyright=${V_COPYRIGHT}"
                "Comments=${V_COMMENTS}"
        DEPENDS vantel_version_gen
        COMMENT "Version information for ${target}"
        VERBATIM)
    target_sources(${target} PRIVATE ${out})
endfunction()
