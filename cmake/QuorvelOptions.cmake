# Compile options shared by every target of the project: strict warnings, Qt hygiene, sanitizers.
add_library(quorvel_options INTERFACE)
target_compile_options(quorvel_options INTERFACE -Wall -Wextra -Werror -Wno-missing-field-initializers)
target_compile_definitions(quorvel_options INTERFACE
    QT_NO_KEYWORDS
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_FOREACH)

if(QUORVEL_SANITIZE)
    target_compile_options(quorvel_options INTERFACE
        -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(quorvel_options INTERFACE -fsanitize=address,undefined)
endif()

# Most of a build is the compiler reading the same Qt and standard headers again for every file, so
# each library precompiles the ones its files use most, plus any it names (PRECOMPILE <QWidget> ...).
option(QUORVEL_PRECOMPILED_HEADERS "Precompile the headers each library's files use most" ON)
function(quorvel_precompile target)
    if(QUORVEL_PRECOMPILED_HEADERS)
        target_precompile_headers(${target} PRIVATE
            <QByteArray> <QHash> <QList> <QObject> <QPointer> <QString>
            <chrono> <functional> <memory> <optional> ${ARGN})
    endif()
endfunction()

# quorvel_library(name SOURCES ... LIBS ... [PRECOMPILE ...]): one static library per subsystem, quorvel_<folder>.
# Headers are included as "folder/Header.h", but no target sees the whole QuorvelPrivate folder: each
# library publishes a directory that holds only a link to its own folder, and a target sees the folders
# of the libraries it links. Including a header of a layer one may not link therefore fails to compile,
# which keeps the graph in docs/architecture.md strictly downward.
function(quorvel_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PRECOMPILE" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    string(REGEX REPLACE "^quorvel_" "" folder ${name})
    set(view ${PROJECT_BINARY_DIR}/layers/${name})
    file(MAKE_DIRECTORY ${view})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/QuorvelPrivate/${folder} ${view}/${folder} SYMBOLIC)
    target_include_directories(${name} PUBLIC ${view})
    target_link_libraries(${name} PUBLIC quorvel_options ${ARG_LIBS})
    # A precompiled header costs as much to build as several files: only larger libraries gain.
    list(FILTER ARG_SOURCES INCLUDE REGEX "\\.cpp$")
    list(LENGTH ARG_SOURCES files)
    if(files GREATER_EQUAL 8)
        quorvel_precompile(${name} ${ARG_PRECOMPILE})
    endif()
endfunction()
