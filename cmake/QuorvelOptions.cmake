# Compile options shared by every target of the project: strict warnings, Qt hygiene, sanitizers.
add_library(quorvel_options INTERFACE)
target_compile_options(quorvel_options INTERFACE -Wall -Wextra -Werror -Wno-missing-field-initializers)
target_compile_definitions(quorvel_options INTERFACE
    QT_NO_KEYWORDS
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_FOREACH)
target_include_directories(quorvel_options INTERFACE ${PROJECT_SOURCE_DIR}/QuorvelPrivate)

if(QUORVEL_SANITIZE)
    target_compile_options(quorvel_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(quorvel_options INTERFACE -fsanitize=address,undefined)
endif()

# quorvel_library(name SOURCES ... LIBS ...): one static library per subsystem.
function(quorvel_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC quorvel_options ${ARG_LIBS})
endfunction()
