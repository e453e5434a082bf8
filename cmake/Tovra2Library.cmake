# A library's public headers, seen by the targets that link it and by no others.
#
# Each library gets an include folder of its own in the build tree holding one link, named as
# its sources are included ("core/link", "widgets", "cli"), to its source folder. A target's
# include path then holds the folders of the libraries it links and nothing else: including a
# header of a library it does not link fails to compile, whatever folder that header is in.
function(tovra2_public_headers target name)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  set(link ${root}/${name})
  get_filename_component(parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${link} SYMBOLIC)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
endfunction()

# A library of the program: the static library tovra2_<name> of SOURCES, known to the others as
# tovra2::<name>, its headers included as "<headers>/<file>.h".
function(tovra2_library name headers)
  cmake_parse_arguments(PARSE_ARGV 2 ARG "" "" "SOURCES")
  add_library(tovra2_${name} STATIC ${ARG_SOURCES})
  add_library(tovra2::${name} ALIAS tovra2_${name})
  tovra2_public_headers(tovra2_${name} ${headers})
endfunction()
