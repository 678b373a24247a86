// Whether an MP4 file's sample tables could describe the file they are in. FFmpeg builds its
// index of a track from the counts its tables state, before any sample is read: a table of a
// few bytes that claims tens of millions of samples costs gigabytes at every open. Every
// reader of recordings asks this before it hands a file to FFmpeg, and a file that fails is one
// that does not open.
#pragma once

#include <cstdint>
#include <string>

#include "filtercore/Mp4Boxes.h"

namespace FilterCore {

// False when the file of `fileSize` bytes is of the MP4 family (a movie box or movie fragment
// is found among its top-level boxes, walked as FFmpeg walks them) and any of its tracks
// claims more than such a file can hold:
// - a table (sample sizes, chunk offsets, samples per chunk, sample times, composition offsets,
//   sync samples, edits, fragment runs) counting more entries than its box holds, or too short
//   for its own header;
// - a track or fragment run of more samples than the file has bytes: every sample takes at
//   least one byte of the file, its data or, when it is empty, its entry in the size table.
//   The samples are counted in the size table, in the time table and over the chunks;
// - a movie header compressed (its tables cannot be seen) or larger than any recording's,
//   or more top-level boxes than are walked.
// Real recordings stay far below these bounds: their samples take hundreds of bytes or more
// each, so even a copy cut short passes while it keeps a byte for every sample its tables
// count. True for any other
// file, including files that are not MP4 and files whose boxes cannot be read: their open goes
// on and fails or succeeds as before.
bool Mp4SampleTablesPlausible(const ReadAtFunction& readAt, int64_t fileSize);

// The same for the regular file at a native path. True when the file cannot be opened or is
// not a regular file, so that the open that follows reports it as before.
bool Mp4FileSampleTablesPlausible(const std::string& nativePath);

}  // namespace FilterCore
