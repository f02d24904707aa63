# The test binaries that start threads, in the test process or in a child process it starts: the
# ThreadSanitizer stage of CI builds and runs these only (label qv_threaded, build target
# qv_threaded_tests; scripts/test.sh --tsan --threaded). Every binary takes locks (the engine heap's), but
# one whose tests run on a single thread cannot race, and the libraries' lock orders are exercised by the
# threaded binaries that link them. The AddressSanitizer stage notes which binaries really start threads
# (scripts/test.sh --thread-census) and fails when one is missing here (scripts/check-threaded-tests.py).
set(QV_THREADED_TESTS
  qvplat_win32_tests
  qvplat_d3d11_gl_tests
  qvplat_galaxy_tests
  qv_services_tests
  qv_system_tests
  qv_debugging_tests
  qv_maths_tests
  qv_files_tests
  qv_scripting_tests
  qv_content_tests
  qv_replay_tests
  qv_physics_tests
  qv_navigation_tests
  qvplat_fmod_tests
  qvplat_sdl_tests
  qv_audio_tests
  game_audio_tests
  game_hud_tests
  qv_dynamics_tests
  qv_network_tests
  qv_netpeer_tests
  qv_graphics_device_tests
  qv_graphics_data_tests
  qv_graphics_render_tests
  qv_effects_tests
  qv_ui_properties_tests
  qv_ui_tests
  qv_startup_tests
  game_core_tests
  game_tuning_tests
  game_input_tests
  game_cameras_tests
  game_vehicles_tests
  game_players_tests
  game_rules_tests
  game_ai_tests
  game_profile_tests
  game_powerups_tests
  game_levels_tests
  game_race_tests
  game_network_tests
  game_view_tests
  game_peds_tests
  game_frontend_tests
  game_app_tests
  qv_wrakkmonger_tests
  qv_datagen_tests
  fuzz_vehicle_damage_state_replay
  fuzz_level_catalogue_replay
  fuzz_ped_types_replay
  fuzz_powerup_definitions_replay
  fuzz_vehicle_setup_replay
  fuzz_vehicle_structure_replay
  game_debug_tests
)
if(QV_BUILD_TESTS)
  add_custom_target(qv_threaded_tests)
endif()

# qv_threaded_test(TARGET TEST)
#   Marks the test TEST of the binary TARGET as one ThreadSanitizer runs, when TARGET is listed above.
function(qv_threaded_test target test)
  if(target IN_LIST QV_THREADED_TESTS)
    add_dependencies(qv_threaded_tests ${target})
    set_property(TEST ${test} APPEND PROPERTY LABELS qv_threaded)
  endif()
endfunction()
