# Vorlen.exe: our framework layer, the application, the main dialog and the resources. Windows only.

add_library(vorlen_framework STATIC
    framework/CCmdTarget.cpp
    framework/CDialogEx.cpp
    framework/CFileDialog.cpp
    framework/CMFCVisualManager.cpp
    framework/CShellManager.cpp
    framework/CWinApp.cpp
    framework/CWnd.cpp
    framework/ControlContainer.cpp
    framework/WinMain.cpp)
target_include_directories(vorlen_framework PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(vorlen_framework PUBLIC UNICODE _UNICODE _WIN32_WINNT=0x0601 NOMINMAX)
target_link_libraries(vorlen_framework PUBLIC comctl32 comdlg32 ole32 shell32 uuid PRIVATE vorlen_warnings)
# The entry routine lives in the library; the C runtime asks for it only after the libraries are read.
# (32-bit symbols carry the stdcall decoration.)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(vorlen_framework INTERFACE -Wl,--undefined=_wWinMain@16)
else()
    target_link_options(vorlen_framework INTERFACE -Wl,--undefined=wWinMain)
endif()

# The manifest names the processor the executable is built for.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VORLEN_MANIFEST_ARCH amd64)
else()
    set(VORLEN_MANIFEST_ARCH x86)
endif()
configure_file(resources/Vorlen.manifest.in ${CMAKE_BINARY_DIR}/resources/Vorlen.manifest @ONLY)

add_executable(Vorlen WIN32 app/VorlenApp.cpp ui/VorlenDlg.cpp ui/VorlenDlgChoosers.cpp resources/Vorlen.rc)
target_include_directories(Vorlen PRIVATE ${CMAKE_BINARY_DIR}/resources ${PROJECT_SOURCE_DIR}/resources)
target_compile_options(Vorlen PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-municode>)
# Release builds ship without symbols.
target_link_options(Vorlen PRIVATE -municode $<$<CONFIG:Release>:-s>)
target_link_libraries(Vorlen PRIVATE vorlen_framework vorlen_launch vorlen_warnings)
set_target_properties(Vorlen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set_property(SOURCE resources/Vorlen.rc APPEND PROPERTY OBJECT_DEPENDS
    ${PROJECT_SOURCE_DIR}/resources/Vorlen.ico ${CMAKE_BINARY_DIR}/resources/Vorlen.manifest)

# The CJK font the converter falls back on, from Debian's fonts-droid-fallback, with its licence.
find_file(VORLEN_CJK_FONT DroidSansFallbackFull.ttf PATHS /usr/share/fonts/truetype/droid NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)

# The converter goes beside Vorlen.exe, where the launcher finds it first; its fonts folder beside it.
if(TARGET plot)
    add_custom_target(vorlen_bundle ALL
        COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:plot> ${CMAKE_BINARY_DIR}/bin/
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/fonts
        COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VORLEN_CJK_FONT} ${CMAKE_BINARY_DIR}/bin/fonts/
        DEPENDS plot Vorlen
        COMMENT "Placing plot.exe and its fonts beside Vorlen.exe")
endif()

# The zip for Windows users: Vorlen.exe, plot.exe and a short readme, from the 32-bit build.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    find_program(VORLEN_ZIP zip REQUIRED)
    set(package_name Vorlen-${PROJECT_VERSION}-win32)
    set(package_stage ${CMAKE_BINARY_DIR}/package/${package_name})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
    set(package_files $<TARGET_FILE:Vorlen> ${PROJECT_SOURCE_DIR}/resources/README-zh-en.txt)
    if(TARGET plot)
        list(APPEND package_files $<TARGET_FILE:plot>)
    endif()
    add_custom_target(package-zip
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${package_stage} ${CMAKE_BINARY_DIR}/${package_name}.zip
        COMMAND ${CMAKE_COMMAND} -E make_directory ${package_stage}
        COMMAND ${CMAKE_COMMAND} -E copy ${package_files} ${package_stage}/
        COMMAND ${CMAKE_COMMAND} -E make_directory ${package_stage}/fonts ${package_stage}/licenses
        COMMAND ${CMAKE_COMMAND} -E copy ${VORLEN_CJK_FONT} ${package_stage}/fonts/
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/third_party/droid-fallback/LICENSE
                ${package_stage}/licenses/DroidSansFallback-LICENSE.txt
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/third_party/droid-fallback/NOTICE
                ${package_stage}/licenses/DroidSansFallback-NOTICE.txt
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/third_party/stb/LICENSE
                ${package_stage}/licenses/stb_truetype-LICENSE.txt
        COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/plot/fonts/HERSHEY-NOTICE.txt
                ${package_stage}/licenses/Hershey-fonts-NOTICE.txt
        COMMAND ${VORLEN_ZIP} -q -X -r ${CMAKE_BINARY_DIR}/${package_name}.zip ${package_name}
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
        COMMENT "Packing ${package_name}.zip"
        VERBATIM)
    add_dependencies(package-zip Vorlen)
    if(TARGET plot)
        add_dependencies(package-zip plot)
    endif()
endif()
