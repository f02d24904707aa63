// The sample movie: a test movie container ("QVMV") of 16 frames, 64 x 36 pixels at 25 frames a second,
// a white bar sweeping across a dark picture whose colour planes shift from frame to frame. No splash
// movie is made: start-up goes on without one.
//
// The bytes depend on nothing but this code and the container writer, and the checked-in copy under
// data/sample is compared with them by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where the sample movie goes, below the content folder ("Data_Core/Content").
inline constexpr const char* kQvSampleMovieName = "MOVIES\\sample_movie.bk2";
inline constexpr int kQvSampleMovieFrames = 16;
inline constexpr int kQvSampleMovieWidth = 64;
inline constexpr int kQvSampleMovieHeight = 36;

std::vector<std::uint8_t> qv_Datagen_SampleMovie();
// Writes it below dataRoot ("\" in the name becomes "/"); false when it cannot be written.
bool qv_Datagen_WriteSampleMovie(const std::string& dataRoot);
