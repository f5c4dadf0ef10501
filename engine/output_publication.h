#pragma once
// The publication of a conversion's outputs. Movie and WAV files are
// written under hidden temporary names (process_temporary_path); only a conversion that ends well gives them
// their final names, and never over an existing file.

#include <QtCore/qcontainerfwd.h> // QStringList

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// The hidden name a movie or WAV file is written under inside its target
// folder until the conversion succeeds: "<folder>/.<name>.<pid>.part". A
// name too long for that within the file system's 255 bytes keeps its
// beginning, a hash of the whole name and its extension
// ("<folder>/.<beginning>~<16 hex digits>.mov.<pid>.part").
std::filesystem::path temporary_output_path(const std::filesystem::path& final_path, int64_t pid);

// The temporary path a movie or WAV file of this process is written to.
std::filesystem::path process_temporary_path(const char* final_path);

// Gives the temporary file of `final_path` its final name without ever
// replacing an entry: when the name was taken meanwhile, the next free name
// of the make_unique_file_path rule (skipping `reserved`) is used. Throws
// std::runtime_error naming the file and the system's reason when the file
// cannot be renamed.
std::string publish_output_file(const std::string& final_path, const QStringList& reserved);

// Removes the temporary files of the given final paths; missing ones are
// skipped.
void remove_temporary_outputs(const std::vector<std::string>& final_paths);

// Held while a writer creates its temporary file (mov_muxer_init,
// wav_writer_open on process_temporary_path).
std::unique_lock<std::mutex> lock_temporary_output_creation();

// For a process about to end at once while its conversion still runs: takes
// the creation lock for good, so that no temporary file appears after this
// call, then removes the temporary files of the given final paths.
void remove_temporary_outputs_for_good(const std::vector<std::string>& final_paths);

// The process id in the name of a temporary output file
// (".<name>.mov.<pid>.part" or ".<name>.wav.<pid>.part"), 0 for any other
// name.
int64_t stale_temporary_pid(const std::string& name);

// A conversion killed on the way leaves its temporary files behind. Removes,
// from the folders of `final_paths`, the regular files named as temporary
// outputs whose process no longer exists; the files of a running process,
// this one's included, and every other entry stay.
void remove_stale_temporary_outputs(const std::vector<std::string>& final_paths);
