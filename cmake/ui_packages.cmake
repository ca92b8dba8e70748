# Installs the interface's npm packages when they are missing or older than
# the lockfile, so a fresh clone builds without a separate step.
# Called with -DUI_DIR=<ui folder> -DNPM=<npm>.
set(lock ${UI_DIR}/package-lock.json)
set(installed ${UI_DIR}/node_modules/.package-lock.json)
if(EXISTS ${installed} AND NOT ${lock} IS_NEWER_THAN ${installed})
  return()
endif()
message(STATUS "Installing the interface's packages (npm ci in ${UI_DIR})")
execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The interface's packages could not be installed (npm ci exited with ${rc}). "
                      "Run ./scripts/install-deps.sh, or `npm ci` in ui/, then build again.")
endif()
