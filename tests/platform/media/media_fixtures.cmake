# Media fixtures shared by the media and player tests and the media benchmarks.
add_library(media_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/media_fixtures.cpp)
target_link_libraries(media_fixtures PUBLIC velmora::foundation Qt6::Core)
target_include_directories(media_fixtures PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(media_fixtures PRIVATE
    VELMORA_MEDIA_FIXTURE_CACHE="${CMAKE_BINARY_DIR}/media-fixtures")
velmora_warnings(media_fixtures)
