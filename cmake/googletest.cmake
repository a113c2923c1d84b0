# GoogleTest from Debian's source package, built with the project's compiler (native or MinGW).
set(VORLEN_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
if(WIN32)
    # The win32-threads MinGW runtime has no std::thread; GoogleTest uses Win32 primitives instead.
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
endif()
add_subdirectory(${VORLEN_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)
if(WIN32)
    # That runtime has no std::mutex either, which GoogleTest's Notification is built on; GoogleTest
    # lets a port supply its own, so it gets one without locks.
    target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1)
    target_compile_options(gtest PUBLIC
        "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/googletest-win32/notification.h>")
endif()
