# Freestanding SH-4 programs for the conformance suite and the default title.
# kavri_guest_program(NAME FLAGS <compiler flags> SOURCES <files>
#                     [DEPENDS <headers>]) builds
# ${KAVRI_GUEST_DIR}/NAME.elf and NAME.bin (the raw image from 0x0C010000) and
# writes NAME.toml, a game configuration that names the raw image.
find_program(KAVRI_SH4_GCC sh4-linux-gnu-gcc)
find_program(KAVRI_SH4_OBJCOPY sh4-linux-gnu-objcopy)
set(KAVRI_GUEST_DIR ${CMAKE_BINARY_DIR}/guest)
set(KAVRI_GUEST_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(kavri_guest_program name)
  cmake_parse_arguments(G "" "" "FLAGS;SOURCES;DEPENDS" ${ARGN})
  if(TARGET guest_${name})
    return()
  endif()
  file(MAKE_DIRECTORY ${KAVRI_GUEST_DIR})
  set(elf ${KAVRI_GUEST_DIR}/${name}.elf)
  set(bin ${KAVRI_GUEST_DIR}/${name}.bin)
  set(sources)
  foreach(s ${G_SOURCES})
    if(IS_ABSOLUTE ${s})
      list(APPEND sources ${s})
    else()
      list(APPEND sources ${KAVRI_GUEST_SOURCE_DIR}/${s})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${elf} ${bin}
    COMMAND ${KAVRI_SH4_GCC} -ml ${G_FLAGS} -ffreestanding -nostdlib -static -fno-math-errno
            -ffp-contract=off -Wl,-Ttext=0x0C010000 -e _start -Wl,--build-id=none -Wl,-z,noexecstack -Wa,--noexecstack
            -I${KAVRI_GUEST_SOURCE_DIR} ${sources} -lgcc -o ${elf}
    COMMAND ${KAVRI_SH4_OBJCOPY} -O binary ${elf} ${bin}
    DEPENDS ${sources} ${KAVRI_GUEST_SOURCE_DIR}/guest.h ${G_DEPENDS}
    COMMENT "Building SH-4 program ${name}"
    VERBATIM)
  add_custom_target(guest_${name} DEPENDS ${elf} ${bin})
  file(WRITE ${KAVRI_GUEST_DIR}/${name}.toml.new
    "# Written by the build for the SH-4 program ${name}.\n"
    "[game]\nid = \"${name}\"\ntitle = \"SH-4 program ${name}\"\n\n"
    "[binary]\npath = \"${name}.bin\"\nload_address = 0x0C010000\nentry = 0x0C010000\n\n"
    "[functions]\nsymbols = \"${name}.elf\"\n")
  file(COPY_FILE ${KAVRI_GUEST_DIR}/${name}.toml.new ${KAVRI_GUEST_DIR}/${name}.toml ONLY_IF_DIFFERENT)
endfunction()
