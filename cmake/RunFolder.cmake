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
