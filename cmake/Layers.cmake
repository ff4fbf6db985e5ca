# One static library per folder of the core. A library sees the headers of its own folder and
# of the libraries it links, nothing else: each gets an include directory that holds only a link
# to its own folder, so including a header of a layer it may not use fails to compile, and
# calling into one fails to link.

# Lets `target` include the headers of the current folder as "<name>/…", and nothing more.
function(zorlith_expose_folder target name scope)
  set(view ${PROJECT_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${view})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${view}/${name} SYMBOLIC)
  target_include_directories(${target} ${scope} ${view})
endfunction()

function(zorlith_add_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "SOURCES;LAYERS;PUBLIC;PRIVATE")
  add_library(zorlith_${name} STATIC ${layer_SOURCES})
  zorlith_expose_folder(zorlith_${name} ${name} PUBLIC)
  list(TRANSFORM layer_LAYERS PREPEND zorlith_)
  target_link_libraries(zorlith_${name}
    PUBLIC ${layer_LAYERS} ${layer_PUBLIC}
    PRIVATE zorlith_warnings ${layer_PRIVATE})
endfunction()

# The service's folders are layers of their own, zorlith_drawd_<folder>, built the same way: a
# library sees the headers of its own folder ("<folder>/…") and of the layers it links. LAYERS
# names core layers, SERVER_LAYERS the service's own.
function(zorlith_add_server_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "" "SOURCES;LAYERS;SERVER_LAYERS;PUBLIC;PRIVATE")
  add_library(zorlith_drawd_${name} STATIC ${layer_SOURCES})
  zorlith_expose_folder(zorlith_drawd_${name} ${name} PUBLIC)
  list(TRANSFORM layer_LAYERS PREPEND zorlith_)
  list(TRANSFORM layer_SERVER_LAYERS PREPEND zorlith_drawd_)
  target_link_libraries(zorlith_drawd_${name}
    PUBLIC ${layer_LAYERS} ${layer_SERVER_LAYERS} ${layer_PUBLIC}
    PRIVATE zorlith_warnings ${layer_PRIVATE})
endfunction()
