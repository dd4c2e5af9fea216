#pragma once

#include <cstddef>
#include <cstdint>

// Where the first MPEG-4 part 2 picture header (00 00 01 B6) starts: its offset; size - 3 when
// the frame holds none; 0 for a frame shorter than 5 bytes. Never reads past the frame.
int32_t findVopStart(const uint8_t* frame, size_t size);

// Whether an MPEG-4 part 2 frame is an I-VOP: the two top bits after its first picture header
// are 0. A frame without a picture header is not.
bool isMpeg4KeyFrame(const uint8_t* frame, size_t size);

// Whether an H.263 frame is an intra picture: bit 0x02 of byte 4 (the picture coding type) clear.
// In a picture with the extended type of H.263+ (source format 7), whose byte 4 holds the update
// flag instead, the coding type is read from the extended type. A frame too short for its type
// is not.
bool isH263KeyFrame(const uint8_t* frame, size_t size);
