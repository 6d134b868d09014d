# Every dependency comes from Debian's packages (see build.sh).
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(GTest REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(MOZJS REQUIRED IMPORTED_TARGET mozjs-102)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

# Linked into the program rather than loaded at start-up, where Debian allows
# it: toml++ is compiled from its headers (its implementation lives in
# cv-spec/toml_impl.cpp), fmt's compiled part is built from its headers
# (cv-core/fmt_impl.cpp), and zlib, zstd, libuuid, RE2, libyaml, yaml-cpp and ICU
# come as their archives. ICU's data too: from its shared
# library the program would copy all 30 MB of it at every start (a copy
# relocation); linked in, it is read-only pages read only where used.
add_library(cv_fmt INTERFACE)
target_include_directories(cv_fmt INTERFACE $<TARGET_PROPERTY:fmt::fmt,INTERFACE_INCLUDE_DIRECTORIES>)
add_library(cv_toml INTERFACE)
target_include_directories(cv_toml INTERFACE $<TARGET_PROPERTY:tomlplusplus::tomlplusplus,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(cv_toml INTERFACE TOML_HEADER_ONLY=0 TOML_SHARED_LIB=0)
# zlib inflates revision archives (libarchive reads the tar inside).
find_library(ZLIB_ARCHIVE NAMES libz.a REQUIRED)
add_library(cv_zlib INTERFACE)
target_link_libraries(cv_zlib INTERFACE ${ZLIB_ARCHIVE})
# zstd compresses the held code of long lists (va-deveziru's output).
find_library(ZSTD_ARCHIVE NAMES libzstd.a REQUIRED)
add_library(cv_zstd INTERFACE)
target_link_libraries(cv_zstd INTERFACE ${ZSTD_ARCHIVE})
find_library(UUID_ARCHIVE NAMES libuuid.a REQUIRED)
add_library(cv_uuid INTERFACE)
target_include_directories(cv_uuid INTERFACE ${UUID_INCLUDE_DIRS})
target_link_libraries(cv_uuid INTERFACE ${UUID_ARCHIVE})
find_package(Threads REQUIRED)
find_library(RE2_ARCHIVE NAMES libre2.a REQUIRED)
add_library(cv_re2 INTERFACE)
target_include_directories(cv_re2 INTERFACE ${RE2_INCLUDE_DIRS})
target_link_libraries(cv_re2 INTERFACE ${RE2_ARCHIVE} Threads::Threads)
find_library(YAML_CPP_ARCHIVE NAMES libyaml-cpp.a REQUIRED)
pkg_check_modules(LIBYAML REQUIRED yaml-0.1)
find_library(LIBYAML_ARCHIVE NAMES libyaml.a REQUIRED)
add_library(cv_yaml INTERFACE)
target_include_directories(cv_yaml INTERFACE $<TARGET_PROPERTY:yaml-cpp,INTERFACE_INCLUDE_DIRECTORIES>
                           ${LIBYAML_INCLUDE_DIRS})
target_link_libraries(cv_yaml INTERFACE ${YAML_CPP_ARCHIVE} ${LIBYAML_ARCHIVE})
find_library(ICU_UC_ARCHIVE NAMES libicuuc.a REQUIRED)
find_library(ICU_I18N_ARCHIVE NAMES libicui18n.a REQUIRED)
find_library(ICU_DATA_ARCHIVE NAMES libicudata.a REQUIRED)
add_library(cv_icu INTERFACE)
target_include_directories(cv_icu INTERFACE ${ICU_INCLUDE_DIRS})
target_link_libraries(cv_icu INTERFACE ${ICU_I18N_ARCHIVE} ${ICU_UC_ARCHIVE} ${ICU_DATA_ARCHIVE} ${CMAKE_DL_LIBS} Threads::Threads)
