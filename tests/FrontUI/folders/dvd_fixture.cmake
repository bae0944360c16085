# The video discs made at test and benchmark time.
if(NOT TARGET dvd_fixture)
    add_library(dvd_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/dvd_fixture.cpp)
    target_link_libraries(dvd_fixture PUBLIC velmora::foundation Qt6::Core)
    target_include_directories(dvd_fixture PUBLIC ${CMAKE_CURRENT_LIST_DIR})
    target_compile_definitions(dvd_fixture PRIVATE
        VELMORA_DVD_FIXTURE_CACHE="${CMAKE_BINARY_DIR}/dvd-fixtures")
    velmora_warnings(dvd_fixture)
endif()
