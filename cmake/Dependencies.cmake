# External libraries, as imported targets:
#   PkgConfig::SNAPPY PkgConfig::LZ4 PkgConfig::EBUR128 PkgConfig::SAMPLERATE
#   PkgConfig::ZIMG PkgConfig::TIFF PkgConfig::TURBOJPEG PkgConfig::PNG
#   PkgConfig::AVFORMAT PkgConfig::AVCODEC PkgConfig::AVUTIL PkgConfig::SWSCALE
#   PkgConfig::SWRESAMPLE
#   Soundio::soundio ZLIB::ZLIB
find_package(PkgConfig REQUIRED)
pkg_check_modules(SNAPPY REQUIRED IMPORTED_TARGET snappy)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
pkg_check_modules(ZIMG REQUIRED IMPORTED_TARGET zimg)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng16)
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat)
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec)
pkg_check_modules(AVUTIL REQUIRED IMPORTED_TARGET libavutil)
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale)
pkg_check_modules(SWRESAMPLE REQUIRED IMPORTED_TARGET libswresample)
find_package(ZLIB REQUIRED)

# libsoundio ships no pkg-config file.
find_path(SOUNDIO_INCLUDE_DIR soundio/soundio.h REQUIRED)
find_library(SOUNDIO_LIBRARY soundio REQUIRED)
add_library(Soundio::soundio UNKNOWN IMPORTED)
set_target_properties(Soundio::soundio PROPERTIES
  IMPORTED_LOCATION ${SOUNDIO_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${SOUNDIO_INCLUDE_DIR})
