# The layers a logon runs through, from the wire code to the connections,
# built again with the made-up product row in front of every source, each
# linked only to the others' made-up builds and to the layers that never read
# the product table (console, uisupport, platform). A test linked to
# madeup_connection runs the real logon code with one row more and nothing
# else changed, beside no library that holds the table as it is.
include_guard(GLOBAL)
find_package(Threads REQUIRED)

function(madeup_layer target folder)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/${folder}/*.cpp
       ${CMAKE_SOURCE_DIR}/host/${folder}/*.h)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/host ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE -include ${CMAKE_CURRENT_LIST_DIR}/MadeUpProduct.h)
  target_link_libraries(${target} PUBLIC ${ARGN})
endfunction()

madeup_layer(madeup_protocol protocol qvplatform Qt6::Core Qt6::Network ZLIB::ZLIB)
madeup_layer(madeup_plugins plugins madeup_protocol qvcomponent qvplatform Qt6::Core)
madeup_layer(madeup_registry registry quorvil_console madeup_protocol quorvil_uisupport
             qvplatform Qt6::Gui)
madeup_layer(madeup_events events madeup_plugins madeup_registry)
madeup_layer(madeup_transport transport madeup_protocol Qt6::Core Qt6::Network Threads::Threads)
madeup_layer(madeup_connection connection madeup_events madeup_transport Qt6::Network)
