# Small SH-4 guest images assembled at build time, so their bytes and
# addresses are the assembler's.
#
# kavri_sh4_image(NAME
#   SOURCE <file.s>          assembled with sh4-linux-gnu-as (little endian)
#   ADDRESS <address>        link and entry address
#   OUTPUT_DIR <dir>         receives NAME.o, NAME.elf and the raw NAME.bin
#   TARGET <target>          custom target that builds the outputs
#   [COMMENT <text>]         what the build prints while assembling
#   [SYMBOLS <header>        a header of address constants from the symbols,
#    KINDS <letters>         ...of these nm kinds (default Tt)
#    PREFIX <prefix>         ...each name prefixed
#    NAMESPACE <namespace>]  ...inside this namespace
# )
#
# KAVRI_SH4_ASSEMBLER_FOUND tells whether the assembler, linker and objcopy
# are there; calling kavri_sh4_image without them stops the configure.
find_program(KAVRI_SH4_AS sh4-linux-gnu-as)
find_program(KAVRI_SH4_LD sh4-linux-gnu-ld)
find_program(KAVRI_SH4_OBJCOPY sh4-linux-gnu-objcopy)
find_program(KAVRI_SH4_NM sh4-linux-gnu-nm)
find_package(Python3 COMPONENTS Interpreter)
if(KAVRI_SH4_AS AND KAVRI_SH4_LD AND KAVRI_SH4_OBJCOPY)
  set(KAVRI_SH4_ASSEMBLER_FOUND TRUE)
else()
  set(KAVRI_SH4_ASSEMBLER_FOUND FALSE)
endif()
set(KAVRI_SH4_SYMS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/syms.py)

function(kavri_sh4_image name)
  cmake_parse_arguments(G "" "SOURCE;ADDRESS;OUTPUT_DIR;TARGET;COMMENT;SYMBOLS;KINDS;PREFIX;NAMESPACE" "" ${ARGN})
  foreach(arg SOURCE ADDRESS OUTPUT_DIR TARGET)
    if(NOT G_${arg})
      message(FATAL_ERROR "kavri_sh4_image(${name}): ${arg} is missing")
    endif()
  endforeach()
  if(G_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kavri_sh4_image(${name}): unknown arguments ${G_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT KAVRI_SH4_ASSEMBLER_FOUND)
    message(FATAL_ERROR "kavri_sh4_image(${name}): needs sh4-linux-gnu-as, -ld and -objcopy (scripts/setup installs them)")
  endif()
  get_filename_component(source ${G_SOURCE} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT G_COMMENT)
    set(G_COMMENT "${G_COMMENT}")
  endif()
  set(base ${G_OUTPUT_DIR}/${name})
  file(MAKE_DIRECTORY ${G_OUTPUT_DIR})
  set(outputs ${base}.bin)
  set(commands
    COMMAND ${KAVRI_SH4_AS} -little -o ${base}.o ${source}
    COMMAND ${KAVRI_SH4_LD} -EL -e ${G_ADDRESS} -Ttext=${G_ADDRESS} -o ${base}.elf ${base}.o
    COMMAND ${KAVRI_SH4_OBJCOPY} -O binary ${base}.elf ${base}.bin)
  set(depends ${source})
  if(G_SYMBOLS)
    if(NOT KAVRI_SH4_NM OR NOT Python3_Interpreter_FOUND)
      message(FATAL_ERROR "kavri_sh4_image(${name}): the symbol header needs sh4-linux-gnu-nm and python3")
    endif()
    if(NOT G_KINDS)
      set(G_KINDS Tt)
    endif()
    set(options --kinds ${G_KINDS})
    if(G_PREFIX)
      list(APPEND options --prefix ${G_PREFIX})
    endif()
    if(G_NAMESPACE)
      list(APPEND options --namespace ${G_NAMESPACE})
    endif()
    list(APPEND outputs ${G_SYMBOLS})
    list(APPEND commands
      COMMAND ${KAVRI_SH4_NM} ${base}.elf > ${base}.nm
      COMMAND ${Python3_EXECUTABLE} ${KAVRI_SH4_SYMS_SCRIPT} ${options} ${base}.nm ${G_SYMBOLS})
    list(APPEND depends ${KAVRI_SH4_SYMS_SCRIPT})
  endif()
  add_custom_command(OUTPUT ${outputs} ${commands}
    DEPENDS ${depends}
    COMMENT "${G_COMMENT}")
  add_custom_target(${G_TARGET} DEPENDS ${outputs})
endfunction()
