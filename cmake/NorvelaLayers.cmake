# The layers of the tree as libraries. Each layer keeps its public headers
# in include/<its folder>/ and its private ones beside its sources; a
# layer links the layers beneath it PRIVATE, and PUBLIC only where its own
# public headers include theirs. layers.txt says which layer may include
# which, and the test tests/tst_includes.cpp holds every #include to it.

# nv_layer(TARGET ROOT): TARGET's public headers are ROOT/include, its
# private ones are included by their path from ROOT, and the SQLite C API
# is fenced off (only the engine's SQLite driver and the tools that write or
# time SQLite files by hand do without the fence).
function(nv_layer target root)
  target_include_directories(${target}
    PUBLIC ${root}/include
    PRIVATE ${root})
  nv_fence_sqlite(${target})
endfunction()

# Puts the fence before the system's sqlite3.h for TARGET's own sources.
function(nv_fence_sqlite target)
  target_include_directories(${target} BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/cmake/fence)
endfunction()
