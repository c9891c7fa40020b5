# Options every project target takes: warnings, sanitizers, Qt keyword hygiene.
add_library(pallo_options INTERFACE)
target_compile_options(pallo_options INTERFACE -Wall -Wextra -Wpedantic)
if(PALLO_WARNINGS_AS_ERRORS)
  target_compile_options(pallo_options INTERFACE -Werror)
endif()
# GLib headers use `signals` as an identifier; Qt code spells Q_SIGNALS, Q_SLOTS, Q_EMIT.
target_compile_definitions(pallo_options INTERFACE
  QT_NO_KEYWORDS
  JSON_USE_IMPLICIT_CONVERSIONS=0
  QT_NO_CAST_FROM_BYTEARRAY)
if(PALLO_SANITIZE)
  target_compile_options(pallo_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(pallo_options INTERFACE -fsanitize=address,undefined)
endif()
# Coverage feedback for libFuzzer in every project target; only the fuzzers link libFuzzer itself
# (fuzz/CMakeLists.txt).
if(PALLO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PALLO_FUZZ needs clang (libFuzzer)")
  endif()
  target_compile_options(pallo_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# Optimised builds lay out the code of Pallo's modules that runs from launch until idle first, in
# the order Pallo/startup-order.txt lists it (scripts/update-startup-order writes it). The kernel
# maps a library's code 64 KB around each page touched, so with that code spread over a module
# nearly all of the module stays resident; gathered, about that code does. Each function in a
# section of its own, for lld to place by the list (pallo_module in Pallo/CMakeLists.txt).
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND NOT PALLO_SANITIZE AND NOT PALLO_FUZZ)
  set(pallo_startup_order_default ON)
else()
  set(pallo_startup_order_default OFF)
endif()
option(PALLO_STARTUP_ORDER "Lay out the code that runs at start first (needs lld)" ${pallo_startup_order_default})
set(PALLO_STARTUP_ORDER_FILE ${PROJECT_SOURCE_DIR}/Pallo/startup-order.txt)
if(PALLO_STARTUP_ORDER)
  add_compile_options(-ffunction-sections)
endif()

# Precompiled headers shared by the libraries (ci preset).
function(pallo_precompile target)
  if(PALLO_PCH)
    target_precompile_headers(${target} PRIVATE
      <QObject> <QString> <QStringList> <QList> <QHash> <QDateTime> <QByteArray>
      <QCoro/QCoroTask> <nlohmann/json.hpp>)
  endif()
endfunction()
