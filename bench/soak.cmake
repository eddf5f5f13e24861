# The soak program: many poll round trips against kv6240-sim, with the
# resident memory before and after. Run by bench/soak.sh, never by ctest.
if(TARGET kv6240_bench_support AND TARGET kv6240-sim)
  add_executable(kv6240_soak soak.cpp)
  target_link_libraries(kv6240_soak PRIVATE kv6240_bench_support kv6240_warnings)
  add_dependencies(kv6240_soak kv6240-sim)
endif()
