# GLSL shaders compiled at build time into arrays of SPIR-V words.
include_guard(GLOBAL)

find_program(KAVRI_GLSLC glslc REQUIRED)

# kavri_shader_modules(NAME DIR): compiles every .vert, .frag and .comp file in
# DIR with glslc for Vulkan 1.1 (SPIR-V 1.3), optimised, into a brace-enclosed
# list of 32-bit words, and makes NAME an interface library through which
# code includes them by their path from the source root:
#
#   static const uint32_t kGeometryVert[] =
#   #include "graphics/shaders/geometry.vert.spv.inc"
#   ;
#
# The module's size in bytes is sizeof(kGeometryVert). New files in DIR are
# picked up by the next build. NAME's property KAVRI_SHADER_MODULES lists the
# modules as "file name|include path" for the tests that check them.
function(kavri_shader_modules name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.vert ${dir}/*.frag ${dir}/*.comp)
  list(SORT sources)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  set(root ${CMAKE_CURRENT_BINARY_DIR}/${name}_spirv)
  set(outputs)
  set(modules)
  foreach(src ${sources})
    get_filename_component(file ${src} NAME)
    set(inc ${rel}/${file}.spv.inc)
    set(out ${root}/${inc})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${root}/${rel}
      COMMAND ${KAVRI_GLSLC} --target-env=vulkan1.1 -O -mfmt=c -MD -MF ${out}.d -o ${out} ${src}
      DEPENDS ${src}
      DEPFILE ${out}.d
      COMMENT "glslc ${rel}/${file}"
      VERBATIM)
    list(APPEND outputs ${out})
    list(APPEND modules "${file}|${inc}")
  endforeach()
  add_custom_target(${name}_compile DEPENDS ${outputs})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${root})
  add_dependencies(${name} ${name}_compile)
  set_target_properties(${name} PROPERTIES KAVRI_SHADER_MODULES "${modules}")
endfunction()

# kavri_shader_list(FILE NAME...): writes FILE, one initialiser
# {"<include path>", {words}}, per module of the named libraries, for a test to
# include inside a braced list.
function(kavri_shader_list file)
  set(content "// Written by CMake: every compiled shader module.\n")
  foreach(lib ${ARGN})
    get_target_property(modules ${lib} KAVRI_SHADER_MODULES)
    if(NOT modules)
      continue()
    endif()
    foreach(m ${modules})
      string(REPLACE "|" ";" parts "${m}")
      list(GET parts 1 inc)
      string(APPEND content "{\"${inc}\",\n#include \"${inc}\"\n},\n")
    endforeach()
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
endfunction()
