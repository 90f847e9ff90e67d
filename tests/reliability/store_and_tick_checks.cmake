# Reliability checks of the settings store and of the tick (included by tests/CMakeLists.txt).
# Each check is a program that prints its figure with its goal and exits 1 below the goal; the
# short form runs here under ctest, the long form from the scripts beside it (make reliability).
set(TIPCTL_RELIABILITY_DIR ${CMAKE_CURRENT_LIST_DIR})

add_executable(cut_sweep_board ${TIPCTL_RELIABILITY_DIR}/cut_sweep_board.cpp)
target_include_directories(cut_sweep_board PRIVATE ${TIPCTL_RELIABILITY_DIR})
target_link_libraries(cut_sweep_board PRIVATE tipctl_firmware_p1 tipctl_station tipctl_host
  tipctl_mcu tipctl_world)
add_test(NAME reliability.cut_sweep_board COMMAND cut_sweep_board --inside 2 --seed 1 --seed 2)

add_executable(cut_sweep_emu ${TIPCTL_RELIABILITY_DIR}/cut_sweep_emu.cpp)
target_include_directories(cut_sweep_emu PRIVATE ${TIPCTL_RELIABILITY_DIR})
target_link_libraries(cut_sweep_emu PRIVATE tipctl_emu_station tipctl_world)
add_test(NAME emu_reliability_cut_sweep COMMAND cut_sweep_emu --cuts 2 --starts 1)
set_tests_properties(emu_reliability_cut_sweep PROPERTIES SKIP_RETURN_CODE 77 LABELS emu_image)

add_executable(hostile_pages ${TIPCTL_RELIABILITY_DIR}/hostile_pages.cpp)
target_link_libraries(hostile_pages PRIVATE tipctl_firmware_p1 tipctl_station tipctl_host
  tipctl_mcu tipctl_world)
add_test(NAME reliability.hostile_pages COMMAND hostile_pages --pages 14 --seconds 3 --jobs 2)
set_tests_properties(reliability.hostile_pages PROPERTIES PROCESSORS 2)

# One part per start tick, each beside its own run from tick 0.
tipctl_add_test_parts(reliability.tick_wrap PARTS 3 COST 15 PROCESSORS 2
  COMMAND ${TIPCTL_RELIABILITY_DIR}/tick_wrap.sh --quick ${CMAKE_BINARY_DIR})

# A figure, not a check: erases of each settings page in a day at the bench.
add_executable(flash_wear ${TIPCTL_RELIABILITY_DIR}/flash_wear.cpp)
target_link_libraries(flash_wear PRIVATE tipctl_firmware_p1 tipctl_station tipctl_host tipctl_mcu
  tipctl_world)

# Committed pages with values out of range, on the virtual board and the emulated image of each
# profile: the notice, the stored repair, the tip's peak against its target.
foreach(profile 1 2)
  add_executable(hostile_records_p${profile} ${TIPCTL_RELIABILITY_DIR}/hostile_records.cpp)
  target_link_libraries(hostile_records_p${profile} PRIVATE tipctl_firmware_p${profile}
    tipctl_host_station tipctl_emu_station screens_panel_text)
  add_test(NAME reliability.hostile_records_board_p${profile}
    COMMAND hostile_records_p${profile} --model board --jobs 2)
  set_tests_properties(reliability.hostile_records_board_p${profile} PROPERTIES PROCESSORS 2)
  add_test(NAME emu_reliability_hostile_records_p${profile}
    COMMAND hostile_records_p${profile} --model emu --jobs 3)
  set_tests_properties(emu_reliability_hostile_records_p${profile} PROPERTIES
    SKIP_RETURN_CODE 77 LABELS emu_image PROCESSORS 3)
endforeach()
