# The UEFI images of one architecture (configured with uefi-toolchain.cmake).

# The Generic platform sets no depfile flags; without them header edits
# would not rebuild the images.
set(CMAKE_DEPFILE_FLAGS_C "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
set(CMAKE_DEPFILE_FLAGS_CXX "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
set(IMAGE_CXX_FLAGS
  --target=${UEFI_TRIPLE} -O2 -g0 -ffreestanding -fno-exceptions -fno-rtti -fno-stack-protector -mno-stack-arg-probe
  -fno-threadsafe-statics -fno-asynchronous-unwind-tables
  -Wall -Wextra -Werror -Wglobal-constructors -Wno-unused-parameter
  -nostdlibinc -isystem ${CMAKE_SOURCE_DIR}/firmware/freestanding)
if(UEFI_ARCH STREQUAL "aarch64")
  list(APPEND IMAGE_CXX_FLAGS -mgeneral-regs-only)
endif()

# The image runtime every image links.
add_library(image_runtime STATIC
  firmware/runtime/entry.cc firmware/runtime/memory.cc firmware/runtime/pool.cc firmware/runtime/new.cc)
target_compile_options(image_runtime PRIVATE ${IMAGE_CXX_FLAGS})
set_source_files_properties(firmware/runtime/memory.cc PROPERTIES COMPILE_OPTIONS -fno-builtin)

# Images are optimised across their files at link time. The runtime stays
# out of it: its memory primitives must stay the plain functions the code
# generator calls.
set(IMAGE_LTO_FLAGS -flto=thin)

# add_uefi_image(NAME TYPE SOURCES...): TYPE is application or driver.
function(add_uefi_image name type)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE ${IMAGE_CXX_FLAGS} ${IMAGE_LTO_FLAGS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE image_runtime)
  if(type STREQUAL "application")
    set(subsystem efi_application)
  else()
    set(subsystem efi_boot_service_driver)
  endif()
  set_target_properties(${name} PROPERTIES
    LINK_FLAGS "-subsystem:${subsystem} -entry:EfiMain -nodefaultlib -debug:none -opt:ref"
    SUFFIX .efi RUNTIME_OUTPUT_DIRECTORY ${IMAGE_OUTPUT_DIR})
  # The linker map next to the image: the emulator's --perf-map reads it.
  target_link_options(${name} PRIVATE "-map:$<TARGET_FILE_DIR:${name}>/${name}.map")
endfunction()

file(GLOB_RECURSE SHELL_SOURCES CONFIGURE_DEPENDS shell/*.cc)
add_uefi_image(Shell application ${SHELL_SOURCES})
include(${CMAKE_SOURCE_DIR}/cmake/linked_commands.cmake)
add_linked_command_table(Shell)
file(GLOB_RECURSE NETFOUR_SOURCES CONFIGURE_DEPENDS netfour/*.cc)
add_uefi_image(Netfour driver ${NETFOUR_SOURCES})
# UDPv4 and MTFTPv4 over Netfour's IPv4 children, as firmware layers them.
file(GLOB_RECURSE UDPFOUR_SOURCES CONFIGURE_DEPENDS udpfour/*.cc)
add_uefi_image(Udpfour driver ${UDPFOUR_SOURCES})
file(GLOB_RECURSE MTFTPFOUR_SOURCES CONFIGURE_DEPENDS mtftpfour/*.cc)
add_uefi_image(Mtftpfour driver ${MTFTPFOUR_SOURCES})
# The firmware's network service drivers (netdrivers/): each image is its
# directory plus the support and wire code they share.
file(GLOB NETDRIVER_SHARED CONFIGURE_DEPENDS netdrivers/common/*.cc netdrivers/wire/*.cc)
foreach(pair "Mnp;mnp" "Arp;arp" "Dhcp4;dhcp4")
  list(GET pair 0 img)
  list(GET pair 1 dir)
  file(GLOB srcs CONFIGURE_DEPENDS netdrivers/${dir}/*.cc)
  add_uefi_image(${img} driver ${srcs} ${NETDRIVER_SHARED})
endforeach()

# Test images: one directory per image under tests/images/<app|drv>_<name>/.
file(GLOB TEST_IMAGE_DIRS LIST_DIRECTORIES true CONFIGURE_DEPENDS tests/images/*)
foreach(dir ${TEST_IMAGE_DIRS})
  if(IS_DIRECTORY ${dir})
    get_filename_component(img ${dir} NAME)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cc)
    if(NOT srcs)
      continue()
    endif()
    if(img MATCHES "^drv_")
      add_uefi_image(${img} driver ${srcs})
    else()
      add_uefi_image(${img} application ${srcs})
    endif()
    set_target_properties(${img} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${IMAGE_OUTPUT_DIR}/tests)
  endif()
endforeach()
