# The file choosers driven under Wine, and Vorlen converting a real drawing with the converter that
# ships. Included from windows.cmake for the 64-bit build; runs in the Chinese session, and the
# conversion between folders with Chinese names in the Western one too.

add_executable(vorlen_chooser_tests
    ${CMAKE_CURRENT_LIST_DIR}/main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChooserDriver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChooserTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RealConverterTest.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/windows/VorlenDriver.cpp)
target_include_directories(vorlen_chooser_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(vorlen_chooser_tests PRIVATE UNICODE _UNICODE NOMINMAX)
target_link_libraries(vorlen_chooser_tests PRIVATE GTest::gtest vorlen_warnings)
add_dependencies(vorlen_chooser_tests Vorlen vorlen_standin_converter)

set(chooser_session ${CMAKE_BINARY_DIR}/wine-sessions/zh_CN)
add_test(NAME windows.ui.choosers.zh_CN
         COMMAND bash ${wine_session} run ${chooser_session} $<TARGET_FILE:vorlen_chooser_tests>
                 --gtest_filter=-RealConverter.* ${ui_programs})
set(chooser_tests windows.ui.choosers.zh_CN)

if(TARGET plot)
    add_dependencies(vorlen_chooser_tests plot)
    add_test(NAME windows.convert.real.zh_CN
             COMMAND bash ${wine_session} run ${chooser_session} $<TARGET_FILE:vorlen_chooser_tests>
                     --gtest_filter=RealConverter.* ${ui_programs} $<TARGET_FILE:plot> ${VORLEN_DXF_CORPUS})
    set_tests_properties(windows.convert.real.zh_CN PROPERTIES SKIP_REGULAR_EXPRESSION "skipped: corpus not found")
    list(APPEND chooser_tests windows.convert.real.zh_CN)
    # The same folders on a Western system, whose code page has no Chinese characters.
    add_test(NAME windows.convert.real.en_US
             COMMAND bash ${wine_session} run ${CMAKE_BINARY_DIR}/wine-sessions/en_US
                     $<TARGET_FILE:vorlen_chooser_tests> --gtest_filter=RealConverter.FoldersWithBlanksAndChineseNames
                     ${ui_programs} $<TARGET_FILE:plot> ${VORLEN_DXF_CORPUS})
    set_tests_properties(windows.convert.real.en_US PROPERTIES SKIP_REGULAR_EXPRESSION "skipped: corpus not found"
                                                               FIXTURES_REQUIRED wine_en_US
                                                               RESOURCE_LOCK wine_session_en_US TIMEOUT 600)
endif()

set_tests_properties(${chooser_tests} PROPERTIES FIXTURES_REQUIRED wine_zh_CN RESOURCE_LOCK wine_session_zh_CN
                                                 TIMEOUT 600)

# CFileDialog on its own, in the test's process.
add_executable(vorlen_file_dialog_tests
    ${CMAKE_CURRENT_LIST_DIR}/FileDialogTest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChooserDriver.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/windows/VorlenDriver.cpp)
target_include_directories(vorlen_file_dialog_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vorlen_file_dialog_tests PRIVATE vorlen_framework GTest::gtest_main vorlen_warnings)
add_test(NAME windows.ui.file_dialog.zh_CN
         COMMAND bash ${wine_session} run ${chooser_session} $<TARGET_FILE:vorlen_file_dialog_tests>)
set_tests_properties(windows.ui.file_dialog.zh_CN PROPERTIES FIXTURES_REQUIRED wine_zh_CN
                                                             RESOURCE_LOCK wine_session_zh_CN TIMEOUT 300)
