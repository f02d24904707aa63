// The sample movie: a test movie container ("QVMV") of 16 frames, 64 x 36 pixels at 25 frames a second,
// a white bar sweeping across a dark picture whose colour planes shift from frame to frame; and the
// start-up's splash movie ("MOVIES\ferrowood_splash.bik", the name start-up plays), in the same container,
// four frames of a bright square growing on black: a tenth of a second, so start-up hardly waits for it.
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

inline constexpr const char* kQvSampleSplashName = "MOVIES\\ferrowood_splash.bik";
inline constexpr int kQvSampleSplashFrames = 4;

std::vector<std::uint8_t> qv_Datagen_SampleMovie();
std::vector<std::uint8_t> qv_Datagen_SampleSplash();
// Writes both below dataRoot ("\" in the names becomes "/"); false when one cannot be written.
bool qv_Datagen_WriteSampleMovie(const std::string& dataRoot);
