vantorel_fuzzer(fuzz_mpeg_audio_frames
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_mpeg_audio_frames.cpp
  DEPS vantorel_container
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/mpeg_audio_frames_corpus
  RSS_LIMIT_MB 1024)
