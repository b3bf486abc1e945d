# Formats through the system's DirectSound: images built by the test, and
# files written here by sox and libsndfile (when they are installed), read
# under Wine through its Z: drive.
zarndsnd_add_test(windows_format_tests formats_test.cpp)
target_link_libraries(windows_format_tests PRIVATE windows_c_client)
add_dependencies(windows_format_tests zarndsnd)
find_program(ZARNDSND_SOX_PROGRAM sox)
find_program(ZARNDSND_SNDFILE_CONVERT sndfile-convert)
if(ZARNDSND_SOX_PROGRAM AND ZARNDSND_SNDFILE_CONVERT)
  set(sox_dir ${CMAKE_CURRENT_BINARY_DIR}/sox-files)
  set(synth synth 0.3 sine 440 vol 0.5)
  add_custom_command(
    OUTPUT ${sox_dir}/sox-s24-stereo.wav ${sox_dir}/sox-s16-5.1.wav ${sox_dir}/sox-s32-default.wav
           ${sox_dir}/sox-f32-quad.wav ${sox_dir}/sndfile-f32-stereo.wav
    COMMAND ${CMAKE_COMMAND} -E make_directory ${sox_dir}
    COMMAND ${ZARNDSND_SOX_PROGRAM} -n -r 44100 -c 2 -b 24 ${sox_dir}/sox-s24-stereo.wav ${synth}
    COMMAND ${ZARNDSND_SOX_PROGRAM} -n -r 48000 -c 6 -b 16 ${sox_dir}/sox-s16-5.1.wav ${synth}
    COMMAND ${ZARNDSND_SOX_PROGRAM} -n -r 44100 -c 2 ${sox_dir}/sox-s32-default.wav ${synth}
    COMMAND ${ZARNDSND_SOX_PROGRAM} -n -r 48000 -c 4 -e floating-point -b 32 ${sox_dir}/sox-f32-quad.wav ${synth}
    COMMAND ${ZARNDSND_SOX_PROGRAM} -n -r 44100 -c 2 -b 16 ${sox_dir}/sox-s16-stereo.wav ${synth}
    COMMAND ${ZARNDSND_SNDFILE_CONVERT} -float32 ${sox_dir}/sox-s16-stereo.wav ${sox_dir}/sndfile-f32-stereo.wav
    VERBATIM)
  add_custom_target(windows_sox_files ALL DEPENDS ${sox_dir}/sox-s24-stereo.wav)
  add_dependencies(windows_format_tests windows_sox_files)
  target_compile_definitions(windows_format_tests PRIVATE ZARNDSND_WINDOWS_SOX_DIR="Z:${sox_dir}")
endif()

# Sounds decoded at load: sox's encoded files (tests/decode writes them).
get_property(decode_sox_dir GLOBAL PROPERTY ZARNDSND_DECODE_SOX_DIR)
if(decode_sox_dir)
  add_dependencies(windows_format_tests decode_sox_files)
  target_compile_definitions(windows_format_tests PRIVATE ZARNDSND_DECODE_SOX_DIR="${decode_sox_dir}")
endif()
