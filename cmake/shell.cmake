# The desktop shell (src/shell), the executable, and the shell's tests.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(CURL REQUIRED)

set(TILLANE_UPDATE_ENDPOINT "https://updates.tillane.in/latest.json" CACHE STRING "Address of the update feed")
set(TILLANE_UPDATE_PUBKEY "" CACHE STRING "Base64 minisign public-key file for updates (empty: the built-in key)")

# The interface's files: the interface's build output when ui/ is there,
# else the shell's own stand-in page.
set(UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(EMBED_CPP ${CMAKE_BINARY_DIR}/generated/embedded_files.cpp)
if(TILLANE_BUILD_UI AND EXISTS ${UI_DIR}/package.json)
  find_program(NPM_EXECUTABLE npm REQUIRED)
  file(GLOB_RECURSE UI_INPUTS CONFIGURE_DEPENDS ${UI_DIR}/src/* ${UI_DIR}/public/*)
  file(GLOB UI_TOP_FILES LIST_DIRECTORIES false CONFIGURE_DEPENDS ${UI_DIR}/*)
  set(UI_STAMP ${CMAKE_BINARY_DIR}/generated/ui-build.stamp)
  add_custom_command(
    OUTPUT ${UI_STAMP}
    COMMAND ${CMAKE_COMMAND} -DUI_DIR=${UI_DIR} -DNPM=${NPM_EXECUTABLE} -P ${CMAKE_SOURCE_DIR}/cmake/ui_packages.cmake
    COMMAND ${NPM_EXECUTABLE} run build
    COMMAND ${CMAKE_COMMAND} -E touch ${UI_STAMP}
    WORKING_DIRECTORY ${UI_DIR}
    DEPENDS ${UI_INPUTS} ${UI_TOP_FILES} ${CMAKE_SOURCE_DIR}/cmake/ui_packages.cmake
    COMMENT "Building the interface")
  set(EMBED_DIR ${UI_DIR}/dist)
  set(EMBED_DEPS ${UI_STAMP})
elseif(EXISTS ${UI_DIR}/dist/index.html)
  set(EMBED_DIR ${UI_DIR}/dist)
  file(GLOB_RECURSE EMBED_DEPS CONFIGURE_DEPENDS ${UI_DIR}/dist/*)
else()
  set(EMBED_DIR ${CMAKE_SOURCE_DIR}/src/shell/fallback)
  file(GLOB_RECURSE EMBED_DEPS CONFIGURE_DEPENDS ${EMBED_DIR}/*)
endif()
add_custom_command(
  OUTPUT ${EMBED_CPP}
  COMMAND ${CMAKE_COMMAND} -DDIR=${EMBED_DIR} -DOUT=${EMBED_CPP} -P ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
  DEPENDS ${EMBED_DEPS} ${CMAKE_SOURCE_DIR}/cmake/embed_files.cmake
  COMMENT "Embedding the interface files")

# The opener's link rule, kept as a script file that the browser tests load too.
set(LINK_RULE_INC ${CMAKE_BINARY_DIR}/generated/shell/link_rule.js.inc)
add_custom_command(
  OUTPUT ${LINK_RULE_INC}
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/src/shell/link_rule.js -DOUT=${LINK_RULE_INC}
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/link_rule.js ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  COMMENT "Embedding the link rule")

file(GLOB SHELL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/*.cpp)
add_library(tillane_shell STATIC ${SHELL_SOURCES} ${EMBED_CPP} ${LINK_RULE_INC})
target_include_directories(tillane_shell PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(tillane_shell PUBLIC
  tillane_core PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::HTTPLIB CURL::libcurl OpenSSL::Crypto)
# Every file that includes httplib.h sees the same backlog, so a burst of
# connections waits in the queue instead of retrying its SYN a second later.
target_compile_definitions(tillane_shell PUBLIC CPPHTTPLIB_LISTEN_BACKLOG=128)
target_compile_definitions(tillane_shell PRIVATE "TILLANE_UPDATE_ENDPOINT=\"${TILLANE_UPDATE_ENDPOINT}\"")
if(TILLANE_UPDATE_PUBKEY)
  target_compile_definitions(tillane_shell PRIVATE "TILLANE_UPDATE_PUBKEY=\"${TILLANE_UPDATE_PUBKEY}\"")
endif()
# The development-server mode (TILLANE_DEV_SERVER) is left out of release builds.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  target_compile_definitions(tillane_shell PRIVATE TILLANE_NO_DEV_SERVER)
endif()
# Developer tools of the web view only in a debug build.
target_compile_definitions(tillane_shell PRIVATE $<$<CONFIG:Debug>:TILLANE_DEVTOOLS>)

# The icon's PNG sizes are built into the program for the window.
set(TILLANE_ICON_DIR ${CMAKE_SOURCE_DIR}/data/icons)
set(TILLANE_ICON_SIZES 16 24 32 48 64 128 256)
set(TILLANE_ICON_PNGS "")
foreach(size ${TILLANE_ICON_SIZES})
  list(APPEND TILLANE_ICON_PNGS ${TILLANE_ICON_DIR}/tillane-${size}.png)
endforeach()
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/shell/window_icon.cpp PROPERTIES
  COMPILE_DEFINITIONS "TILLANE_ICON_DIR=\"${TILLANE_ICON_DIR}\""
  OBJECT_DEPENDS "${TILLANE_ICON_PNGS}")

add_executable(tillane ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(tillane PRIVATE tillane_shell)

# cmake --install: the program, its entry in the applications menu and its
# icon in every size the desktop looks for (XDG share/applications and
# share/icons/hicolor).
include(GNUInstallDirs)
install(TARGETS tillane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The entry names the program where it is installed: written at install time,
# so that cmake --install --prefix … is followed.
install(CODE "
  set(TILLANE_EXEC \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tillane\")
  configure_file(\"${CMAKE_SOURCE_DIR}/data/in.tillane.pos.desktop.in\"
                 \"${CMAKE_BINARY_DIR}/generated/install/in.tillane.pos.desktop\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\" TYPE FILE
       FILES \"${CMAKE_BINARY_DIR}/generated/install/in.tillane.pos.desktop\")
")
foreach(size ${TILLANE_ICON_SIZES})
  install(FILES ${TILLANE_ICON_DIR}/tillane-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME in.tillane.pos.png)
endforeach()
install(FILES ${TILLANE_ICON_DIR}/tillane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME in.tillane.pos.svg)

if(TILLANE_BUILD_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  file(GLOB SHELL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/shell/*.cpp)
  add_executable(tillane_shell_tests ${SHELL_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/fixture.cpp)
  target_include_directories(tillane_shell_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tillane_shell_tests PRIVATE tillane_shell GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(tillane_shell_tests PRIVATE "TILLANE_BINARY=\"$<TARGET_FILE:tillane>\"")
  add_dependencies(tillane_shell_tests tillane)
  gtest_discover_tests(tillane_shell_tests DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "TZ=Asia/Karachi")

  # The window under a virtual display: a build of the program with the probe hook.
  add_executable(tillane_window_probe ${CMAKE_SOURCE_DIR}/tests/shell/probe/window_probe.cpp)
  target_link_libraries(tillane_window_probe PRIVATE tillane_shell X11)
  add_executable(tillane_print_probe ${CMAKE_SOURCE_DIR}/tests/shell/probe/print_probe.cpp)
  target_link_libraries(tillane_print_probe PRIVATE tillane_shell)
  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN)
    add_test(NAME shell.window_under_xvfb
             COMMAND ${CMAKE_SOURCE_DIR}/tests/shell/probe/run_window_probe.sh $<TARGET_FILE:tillane_window_probe>
                     $<$<NOT:$<CONFIG:Release>>:${UI_DIR}>)
    add_test(NAME shell.print_under_xvfb
             COMMAND ${CMAKE_SOURCE_DIR}/tests/shell/probe/run_print_probe.sh $<TARGET_FILE:tillane_print_probe>)
  endif()

  # What cmake --install puts in place, into a scratch prefix.
  add_test(NAME shell.install
           COMMAND ${CMAKE_SOURCE_DIR}/tests/shell/run_install_check.sh ${CMAKE_BINARY_DIR})

  # End-to-end tests in headless Chromium against serve mode.
  find_program(NODE_EXECUTABLE node)
  if(NODE_EXECUTABLE)
    add_test(NAME shell.e2e
             COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/e2e/run.mjs $<TARGET_FILE:tillane>
             WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
  endif()
endif()
