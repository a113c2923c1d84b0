# Tests of Vorlen.exe and plot.exe. Included for both Windows builds.
#   windows.executable        the built file, checked statically (both builds)
#   windows.converter_executable  plot.exe, checked statically (both builds)
#   windows.ui.*.<locale>     the 64-bit build driven under Wine on a virtual display, in a Chinese
#                             (code page 936) and a Western (1252) session
#   convert.windows.<locale>  the command line and its narrowing, under Wine
#   framework.windows.<locale> message maps and strings of our framework layer, under Wine
#   plot.input.windows.<locale> the converter's mapped input when its drive fails, under Wine

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(vorlen_arch amd64)
else()
    set(vorlen_arch x86)
endif()
add_test(NAME windows.executable
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_executable.py $<TARGET_FILE:Vorlen>
                 ${vorlen_arch})
add_test(NAME windows.converter_executable
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/windows/check_converter.py $<TARGET_FILE:plot>
                 ${vorlen_arch})

# Only the 64-bit build runs on this machine.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    return()
endif()

# The stand-in converter is built as plot.exe in a folder of its own.
add_executable(vorlen_standin_converter windows/StandInConverter.cpp)
target_link_libraries(vorlen_standin_converter PRIVATE vorlen_warnings)
set_target_properties(vorlen_standin_converter PROPERTIES OUTPUT_NAME plot RUNTIME_OUTPUT_DIRECTORY
                                                          ${CMAKE_CURRENT_BINARY_DIR}/standin)

# A language resource library, placed beside the stand-in where the tests find it.
add_library(vorlen_test_language MODULE windows/LanguageLibrary.rc)
target_include_directories(vorlen_test_language PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(vorlen_test_language PROPERTIES PREFIX "" OUTPUT_NAME VorlenLOC SUFFIX .dll LINKER_LANGUAGE C
                                                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/standin)

add_executable(vorlen_ui_tests windows/main.cpp windows/VorlenDriver.cpp windows/DialogLayoutTest.cpp
                               windows/DialogLaunchTest.cpp windows/DialogLifetimeTest.cpp
                               windows/LanguageLibraryTest.cpp)
target_include_directories(vorlen_ui_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(vorlen_ui_tests PRIVATE UNICODE _UNICODE NOMINMAX)
target_link_libraries(vorlen_ui_tests PRIVATE GTest::gtest vorlen_warnings)
add_dependencies(vorlen_ui_tests Vorlen vorlen_standin_converter vorlen_test_language)

# The framework's message maps and strings; they need Windows but no window.
add_executable(vorlen_framework_tests framework/MessageMapTest.cpp)
target_link_libraries(vorlen_framework_tests PRIVATE vorlen_framework GTest::gtest_main vorlen_warnings)

# The converter's lookup of installed font families through the system.
add_executable(plot_font_lookup_tests windows/FontLookupTest.cpp)
target_link_libraries(plot_font_lookup_tests PRIVATE plot_fonts GTest::gtest_main vorlen_warnings)

# The drawing mapped into memory, when its drive fails while it is read.
add_executable(plot_mapped_input_tests windows/MappedInputTest.cpp)
target_link_libraries(plot_mapped_input_tests PRIVATE plot_cli GTest::gtest_main vorlen_warnings)

# Each locale has its own session: a virtual display and a fresh Wine prefix, started before and
# stopped after the tests that use it. Tests of one session never run at the same time.
set(wine_session ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine-session.sh)
set(ui_programs $<TARGET_FILE:Vorlen> $<TARGET_FILE:vorlen_standin_converter>)
foreach(locale zh_CN en_US)
    set(session ${CMAKE_BINARY_DIR}/wine-sessions/${locale})
    add_test(NAME windows.session.start.${locale} COMMAND bash ${wine_session} start ${session} ${locale}.UTF-8)
    add_test(NAME windows.session.stop.${locale} COMMAND bash ${wine_session} stop ${session})
    set_tests_properties(windows.session.start.${locale} PROPERTIES FIXTURES_SETUP wine_${locale} TIMEOUT 120)
    set_tests_properties(windows.session.stop.${locale} PROPERTIES FIXTURES_CLEANUP wine_${locale})

    set(session_tests windows.ui.launch.${locale})
    add_test(NAME windows.ui.launch.${locale}
             COMMAND bash ${wine_session} run ${session} $<TARGET_FILE:vorlen_ui_tests>
                     --gtest_filter=Paths/ConvertLaunches.* ${ui_programs})
    if(locale STREQUAL zh_CN)
        list(APPEND session_tests windows.ui.layout.${locale} windows.ui.lifetime.${locale} convert.windows.${locale}
                                  framework.windows.${locale} plot.fonts.windows.${locale}
                                  plot.input.windows.${locale})
        add_test(NAME plot.input.windows.${locale}
                 COMMAND bash ${wine_session} run ${session} $<TARGET_FILE:plot_mapped_input_tests>)
        add_test(NAME plot.fonts.windows.${locale}
                 COMMAND bash ${wine_session} run ${session} $<TARGET_FILE:plot_font_lookup_tests>)
        add_test(NAME windows.ui.layout.${locale}
                 COMMAND bash ${wine_session} run ${session} $<TARGET_FILE:vorlen_ui_tests>
                         --gtest_filter=MainDialogLayout.* ${ui_programs})
        add_test(NAME windows.ui.lifetime.${locale}
                 COMMAND bash ${wine_session} run ${session} $<TARGET_FILE:vorlen_ui_tests>
                         --gtest_filter=-MainDialogLayout.*:Paths/ConvertLaunches.* ${ui_programs})
        add_test(NAME convert.windows.${locale}
                 COMMAND bash ${wine_session} run ${session} $<TARGET_FILE:vorlen_convert_tests>)
        add_test(NAME framework.windows.${locale}
                 COMMAND bash ${wine_session} run ${session} $<TARGET_FILE:vorlen_framework_tests>)
    endif()
    set_tests_properties(${session_tests} PROPERTIES FIXTURES_REQUIRED wine_${locale}
                                                     RESOURCE_LOCK wine_session_${locale} TIMEOUT 300)
endforeach()
include(${CMAKE_CURRENT_SOURCE_DIR}/ui/choosers/choosers.cmake)
