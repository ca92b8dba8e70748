# The executable. The desktop shell (src/shell) is added here when present.
add_executable(tillane ${CMAKE_SOURCE_DIR}/src/main.cpp)
target_link_libraries(tillane PRIVATE tillane_core)
