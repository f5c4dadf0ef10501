# Output files, progress reports, the task runtime and the timecode start:
# Qt Core and an event loop; the movie writer only to read a timecode back.
if(TARGET vantorel_queue_core)
  find_package(Qt6 REQUIRED COMPONENTS Core Test)
  vantorel_test(queue_core_tests
    SOURCES ${queue_core_test_sources} ${CMAKE_CURRENT_LIST_DIR}/queue_core_main.cpp
    DEPS vantorel_queue_core vantorel_container Qt6::Core Qt6::Test)
endif()
