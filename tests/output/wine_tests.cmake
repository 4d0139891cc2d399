# The FileHash suite compares against sha256sum of a random multi-megabyte file made before it runs.
add_test(NAME output.hash_sample
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/make_hash_sample.sh ${CMAKE_BINARY_DIR}/output-hash-sample)
set_tests_properties(output.hash_sample PROPERTIES FIXTURES_SETUP output_hash_sample)
set_tests_properties(wine.win_tests.FileHash PROPERTIES FIXTURES_REQUIRED "wine;output_hash_sample")

# Hashing speed, measured by hand (never by ctest): scripts/hash-benchmark.sh.
add_executable(hash_benchmark ${CMAKE_CURRENT_LIST_DIR}/hash_benchmark.cpp)
target_link_libraries(hash_benchmark PRIVATE vorlith_win)
target_link_options(hash_benchmark PRIVATE -municode)
# The recording-saved window's Copy path uses the display's shared clipboard.
set_tests_properties(wine.win_tests.SavedDialog PROPERTIES RESOURCE_LOCK clipboard)
