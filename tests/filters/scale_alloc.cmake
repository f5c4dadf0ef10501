# Checks that the scale filter allocates nothing per frame. It replaces the C
# allocator to count calls, which the sanitizers' own allocator forbids, so it
# is built only without them.
if(NOT VANTOREL_SANITIZE)
  vantorel_test(scale_alloc_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/scale_alloc_check.cpp DEPS vantorel_filters)
endif()
