# Host build: the emulator, unit tests, fuzzers and benchmarks.
# SANITIZE=ON builds everything with AddressSanitizer + UBSan and adds fuzzers.
option(SANITIZE "AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(HOST_WARNINGS -Wall -Wextra -Werror -Wno-unused-parameter)
if(SANITIZE)
  # fuzzer-no-link: coverage for the fuzzers in every library they drive.
  add_compile_options(-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Other trees (sanitizers, profiling) keep their binaries to themselves.
if(NOT HOST_BIN_DIR)
  set(HOST_BIN_DIR ${CMAKE_SOURCE_DIR}/build/bin)
  if(SANITIZE)
    set(HOST_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
  endif()
endif()

find_package(GTest REQUIRED)
enable_testing()

# Code shared by the images that also compiles on the host, so unit tests and
# fuzzers can drive it: the emulator provides the firmware underneath.
function(add_host_image_library name)
  add_library(${name} STATIC ${ARGN} ${CMAKE_SOURCE_DIR}/firmware/runtime/entry.cc
              ${CMAKE_SOURCE_DIR}/firmware/runtime/pool.cc)
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${HOST_WARNINGS} -fno-exceptions -fno-rtti)
  target_compile_definitions(${name} PUBLIC IMAGE_ON_HOST=1)
endfunction()

add_subdirectory(emulator)
add_subdirectory(tests)
# Benchmarks measure the plain build only.
if(NOT SANITIZE AND EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()
