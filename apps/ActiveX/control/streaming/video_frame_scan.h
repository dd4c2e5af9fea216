#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Where the first MPEG-4 part 2 picture header (00 00 01 B6) starts: its offset; size - 3 when
// the frame holds none; 0 for a frame shorter than 5 bytes. Never reads past the frame.
int32_t findVopStart(const uint8_t* frame, size_t size);

// Where the next MPEG-4 part 2 picture header after the one starting at `vop` starts; size when
// the frame holds no other.
size_t findNextVopStart(const uint8_t* frame, size_t size, size_t vop);

// Whether an MPEG-4 part 2 frame carries a video object layer header (00 00 01 20 to 2F) ahead of
// its first picture header.
bool holdsMpeg4Configuration(const uint8_t* frame, size_t size);

// The MPEG-4 part 2 configuration of an SDP "config" parameter (hexadecimal); empty when the text
// is not whole bytes of hexadecimal digits or decodes to more than maxBytes.
std::vector<uint8_t> mpeg4ConfigurationFromSdp(std::string_view hex, size_t maxBytes);

struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
};
// The picture size of the first rectangular video object layer header in MPEG-4 part 2 headers;
// nothing when there is none or it is cut short.
std::optional<PictureSize> mpeg4PictureSize(const uint8_t* headers, size_t size);

// Whether an MPEG-4 part 2 frame is an I-VOP: the two top bits after its first picture header
// are 0. A frame without a picture header is not.
bool isMpeg4KeyFrame(const uint8_t* frame, size_t size);

// Whether an MPEG-4 part 2 frame is a B-VOP, which may be shown ahead of the picture sent before it:
// the two top bits after its first picture header are 2.
bool isMpeg4BFrame(const uint8_t* frame, size_t size);

// Whether an H.264 slice NAL unit (from its header byte on, without a start code) is a B slice:
// slice_type, the second value of its header, is 1 or 6. A unit cut short in its header is not.
bool isH264BSlice(const uint8_t* unit, size_t size);

// Whether an H.264 access unit in Annex B form holds a coded slice (NAL unit types 1 to 5), and not
// only parameter sets or other units that make no picture.
bool holdsH264Slice(const uint8_t* unit, size_t size);

// Whether an H.263 frame is an intra picture: bit 0x02 of byte 4 (the picture coding type) clear.
// In a picture with the extended type of H.263+ (source format 7), whose byte 4 holds the update
// flag instead, the coding type is read from the extended type. A frame too short for its type
// is not.
bool isH263KeyFrame(const uint8_t* frame, size_t size);
