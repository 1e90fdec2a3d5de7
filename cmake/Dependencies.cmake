# Every library comes from Debian's packages (scripts/install-deps.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets OpenGL Multimedia Test)
find_package(TBB REQUIRED)
find_package(OpenGL REQUIRED)
find_package(GLEW REQUIRED)
find_package(Eigen3 REQUIRED NO_MODULE)
find_package(Boost REQUIRED)

pkg_check_modules(OPENNI REQUIRED IMPORTED_TARGET libopenni)

find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(FreeImage::FreeImage UNKNOWN IMPORTED)
set_target_properties(FreeImage::FreeImage PROPERTIES
  IMPORTED_LOCATION ${FREEIMAGE_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${FREEIMAGE_INCLUDE_DIR})

find_path(QWT_INCLUDE_DIR qwt_thermo.h PATH_SUFFIXES qwt qwt-qt5 REQUIRED)
find_library(QWT_LIBRARY qwt-qt5 REQUIRED)
add_library(Qwt::Qwt UNKNOWN IMPORTED)
set_target_properties(Qwt::Qwt PROPERTIES
  IMPORTED_LOCATION ${QWT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${QWT_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES "Qt5::Widgets")

# PCL's config drags in VTK, which nothing here uses.
set(CMAKE_DISABLE_FIND_PACKAGE_VTK ON)
find_package(PCL 1.13 REQUIRED COMPONENTS common kdtree search filters features registration)
add_library(PCL::PCL INTERFACE IMPORTED)
target_include_directories(PCL::PCL SYSTEM INTERFACE ${PCL_INCLUDE_DIRS})
target_link_libraries(PCL::PCL INTERFACE ${PCL_LIBRARIES})
target_compile_definitions(PCL::PCL INTERFACE ${PCL_DEFINITIONS})

find_package(OpenMP)

find_package(GTest REQUIRED)
find_package(benchmark QUIET)
