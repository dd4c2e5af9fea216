# Debian packages the station builds against (installed by scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(GTest REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
if(ZV_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswscale)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(JEMALLOC REQUIRED IMPORTED_TARGET jemalloc)
# ITU-exact speech codecs, the reference of the codec tests.
pkg_check_modules(SPANDSP REQUIRED IMPORTED_TARGET spandsp)

# A library that ships no pkg-config or CMake file, as an imported target.
function(zv_imported_library target header library)
  string(MAKE_C_IDENTIFIER ${target} id)
  find_path(${id}_INCLUDE_DIR ${header} REQUIRED)
  find_library(${id}_LIBRARY ${library} REQUIRED)
  add_library(${target} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${${id}_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${${id}_INCLUDE_DIR})
endfunction()

zv_imported_library(FreeImage::FreeImage FreeImage.h freeimage)
# YUV scaling and conversion with SIMD.
zv_imported_library(libyuv::libyuv libyuv.h yuv)
