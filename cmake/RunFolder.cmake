# Lays out a folder the program can run from: bin/encoder.exe and bin/mediainfo.exe are links to the
# system's ffmpeg and ffprobe (the program looks for them under these names beside its executable),
# and cacert.pem is the system's CA bundle.
function(vidmora_lay_out_run_folder dir)
  file(MAKE_DIRECTORY "${dir}/bin" "${dir}/translations" "${dir}/icon")
  find_program(VIDMORA_FFMPEG ffmpeg PATHS /usr/bin REQUIRED)
  find_program(VIDMORA_FFPROBE ffprobe PATHS /usr/bin REQUIRED)
  file(CREATE_LINK "${VIDMORA_FFMPEG}" "${dir}/bin/encoder.exe" SYMBOLIC)
  file(CREATE_LINK "${VIDMORA_FFPROBE}" "${dir}/bin/mediainfo.exe" SYMBOLIC)
  if(EXISTS /etc/ssl/certs/ca-certificates.crt)
    configure_file(/etc/ssl/certs/ca-certificates.crt "${dir}/cacert.pem" COPYONLY)
  endif()
endfunction()

# A helper program of the project's own, built into bin/ of the run folder and copied into bin/ of the
# test run folder, where the program finds it beside its executable.
function(vidmora_add_to_run_folders target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${VIDMORA_RUN_DIR}/bin")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> "${VIDMORA_TEST_RUN_DIR}/bin/"
    VERBATIM)
endfunction()
