# Output files and progress reports: Qt Core and an event loop, no media.
if(TARGET vantorel_queue_core)
  find_package(Qt6 REQUIRED COMPONENTS Core Test)
  vantorel_test(queue_core_tests
    SOURCES ${queue_core_test_sources} ${CMAKE_CURRENT_LIST_DIR}/queue_core_main.cpp
    DEPS vantorel_queue_core Qt6::Core Qt6::Test)
endif()
