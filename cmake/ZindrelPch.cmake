# Precompiled Qt headers: the Qt headers that nearly every source of ours includes are parsed
# once per build instead of once per source. There are two sets, QtCore's alone for the targets
# without widgets and QtCore's with QtGui's and QtWidgets'; each is compiled once, by the first
# target of its own, and reused by every target of its kind (their compile options are the
# build's own, the same for all). The compiler takes such a header only where every macro that
# was defined when it was made is defined the same way: so its own target defines only the Qt
# modules' macros, which every user of it defines alike. Neither set holds QtTest, whose headers read macros that
# differ from one test to the next (QT_TESTCASE_BUILDDIR, QT_WIDGETS_LIB). The sources still
# include what they use, so a build without them compiles the same.
# On for the unoptimised builds (the dev, asan and tsan presets), where parsing the headers is most
# of the work. Off for the optimised ones: there GCC 12 takes the precompiled standard headers for
# code of ours, and warns about them as it never does about system headers (-Warray-bounds in
# std::string), which -Werror would make errors; and clang-tidy cannot read GCC's precompiled
# headers, so the tidy stage reads the ci build's commands as they are.
option(ZINDREL_PCH "Precompile the Qt headers" OFF)

set(ZINDREL_PCH_CORE
    <QByteArray> <QCoreApplication> <QDir> <QElapsedTimer> <QFile> <QFileInfo> <QHash> <QList>
    <QObject> <QProcess> <QRegularExpression> <QStandardPaths> <QString> <QStringList>
    <QTemporaryDir> <QThread> <QTimer> <QVariant>
    <functional> <memory> <optional> <string> <string_view> <vector>)
set(ZINDREL_PCH_WIDGETS ${ZINDREL_PCH_CORE}
    <QAction> <QApplication> <QDialog> <QGuiApplication> <QIcon> <QImage> <QLabel> <QLineEdit>
    <QMenu> <QMessageBox> <QPainter> <QPlainTextEdit> <QPushButton> <QTextBlock> <QTextCursor>
    <QVBoxLayout> <QWidget>)

# Whether the target, or a library it links (through usage requirements), links Qt6::<module>.
function(_zindrel_links_qt target module out)
    set(seen "")
    set(queue ${target})
    set(found FALSE)
    while(queue AND NOT found)
        list(POP_FRONT queue item)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        if(item STREQUAL "Qt6::${module}" OR item STREQUAL "Qt::${module}")
            set(found TRUE)
        elseif(TARGET ${item} AND NOT item IN_LIST seen)
            list(APPEND seen ${item})
            get_target_property(imported ${item} IMPORTED)
            if(NOT imported)
                get_target_property(type ${item} TYPE)
                if(NOT type STREQUAL "INTERFACE_LIBRARY")
                    get_target_property(direct ${item} LINK_LIBRARIES)
                    if(direct)
                        list(APPEND queue ${direct})
                    endif()
                endif()
                get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
                if(interface)
                    list(APPEND queue ${interface})
                endif()
            endif()
        endif()
    endwhile()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# zindrel_use_qt_pch(<target>): the target's sources get the precompiled headers of its kind:
# QtWidgets' when it links them, else QtCore's when it links Qt at all, else none.
function(zindrel_use_qt_pch target)
    _zindrel_links_qt(${target} Widgets widgets)
    if(widgets)
        set(kind widgets)
    else()
        _zindrel_links_qt(${target} Core core)
        if(NOT core)
            return()
        endif()
        set(kind core)
    endif()
    if(NOT TARGET zindrel_pch_${kind})
        add_library(zindrel_pch_${kind} STATIC EXCLUDE_FROM_ALL
                    ${PROJECT_SOURCE_DIR}/cmake/QtPchHost.cpp)
        # The warnings too: -Wpedantic changes what the compiler predefines.
        if(kind STREQUAL "widgets")
            target_link_libraries(zindrel_pch_${kind} PRIVATE Qt6::Widgets zindrel_warnings)
        else()
            target_link_libraries(zindrel_pch_${kind} PRIVATE Qt6::Core zindrel_warnings)
        endif()
        string(TOUPPER ${kind} list)
        target_precompile_headers(zindrel_pch_${kind} PRIVATE ${ZINDREL_PCH_${list}})
    endif()
    target_precompile_headers(${target} REUSE_FROM zindrel_pch_${kind})
endfunction()

# Every target that compiles sources of ours, in every folder below dir (not the object
# libraries that Qt makes of resources).
function(_zindrel_compiled_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    set(compiled "")
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
            list(APPEND compiled ${target})
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        _zindrel_compiled_targets(${subdirectory} below)
        list(APPEND compiled ${below})
    endforeach()
    set(${out} ${compiled} PARENT_SCOPE)
endfunction()

# Gives every Qt target of the project its precompiled headers; called once, after the last
# target is defined. The fuzz build leaves them out: its targets add options of their own.
function(zindrel_use_qt_pch_everywhere)
    if(NOT ZINDREL_PCH OR ZINDREL_BUILD_FUZZ)
        return()
    endif()
    _zindrel_compiled_targets(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        zindrel_use_qt_pch(${target})
    endforeach()
endfunction()
