# plangen chooses the filler plans and rewrites the run lines of the build
# descriptions. It is run by hand, not by the build: its output is committed.
#   build/host/plangen --catalogue fillers/catalogue.txt --write builds
add_executable(plangen ${CMAKE_CURRENT_LIST_DIR}/plangen.cpp)
target_include_directories(plangen PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(plangen PRIVATE catalogue host_flags)
set_target_properties(plangen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/host)
